#include "login_start/autostart_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tessellarium {
namespace {

TEST(AutostartFile, ProgramPathsSurviveTheRoundTrip) {
    for (std::string path : {
             "/usr/bin/tessellarium",
             "/opt/My Apps/tessellarium",
             "/home/a\"b/t",
             "/home/$HOME/`id`/t",
             "/home/back\\slash/t",
             "/home/100%/t",
             "/home/%U/t",
             "/home/semi;colon&(x)|y/t",
             "/home/tab\there/new\nline/t",
             "/home/ünïcödé/🗒/t",
             "/home/'single'/t",
         }) {
        std::string text = autostart_file_text(path, "Tessellarium");
        auto entry = parse_autostart_file(text);
        ASSERT_TRUE(entry) << text;
        EXPECT_EQ(entry->command, (std::vector<std::string>{path, "--autostart"})) << text;
        EXPECT_TRUE(entry->enabled());
        // One Exec line: no raw line break can split the entry.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    }
    // Quotes only where needed, and the escapes the rules ask for.
    EXPECT_EQ(desktop_exec_line({"/usr/bin/t", "--autostart"}), "/usr/bin/t --autostart");
    EXPECT_EQ(desktop_exec_line({"/a b/$x\\y"}), R"("/a b/\\$x\\\\y")");
    EXPECT_EQ(desktop_exec_line({"/a/50%"}), "/a/50%%");
}

TEST(AutostartFile, UserDisabledStates) {
    struct Case {
        const char* text;
        bool enabled;
    };
    for (auto [text, enabled] : std::initializer_list<Case>{
             {"[Desktop Entry]\nExec=/t --autostart\n", true},
             {"[Desktop Entry]\nExec=/t --autostart\nHidden=true\n", false},
             {"[Desktop Entry]\nExec=/t --autostart\nHidden=false\n", true},
             {"[Desktop Entry]\nExec=/t --autostart\nX-GNOME-Autostart-enabled=false\n", false},
             {"[Desktop Entry]\nExec=/t --autostart\nX-GNOME-Autostart-enabled=true\n", true},
             {"[Other]\nHidden=true\n[Desktop Entry]\nExec=/t\n", true},
             {"[Desktop Entry]\nName=no command\n", false},
         }) {
        auto entry = parse_autostart_file(text);
        ASSERT_TRUE(entry) << text;
        EXPECT_EQ(entry->enabled(), enabled) << text;
    }
    EXPECT_FALSE(parse_autostart_file("Exec=/t\n"));
    EXPECT_FALSE(parse_autostart_file("[Desktop Entry]\nExec=\"/t\n"));
    EXPECT_FALSE(parse_autostart_file("[Desktop Entry]\nExec=/t %f\n"));
}

TEST(LoginRegistrar, EnableDisableAndTheUsersChoice) {
    auto folder =
        std::filesystem::temp_directory_path() /
        ("autostart-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder);
    auto file = folder / "autostart" / "app.tessellarium.desktop";
    LoginRegistrar registrar(file, "/opt/new place/tessellarium", "Tessellarium");
    EXPECT_FALSE(*registrar.enabled());
    ASSERT_TRUE(registrar.enable());
    EXPECT_TRUE(*registrar.enabled());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // The user turns it off in their session settings: the entry stays but reads as disabled.
    {
        std::ofstream out(file, std::ios::app);
        out << "Hidden=true\n";
    }
    EXPECT_FALSE(*registrar.enabled());
    ASSERT_TRUE(registrar.enable());
    EXPECT_TRUE(*registrar.enabled());
    ASSERT_TRUE(registrar.disable());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(registrar.disable());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessellarium

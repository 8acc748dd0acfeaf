/*
 * Checks the login entry at three levels: the text written and parsed, the choice of program path,
 * and the registrar working on real files. The text tests need no disk; the other two create
 * folders under a temporary directory and remove them at the end. Written text is mostly checked
 * by parsing it back, with a few exact strings to pin down the escaping, since a mistake made
 * alike in writer and parser would survive a round trip.
 */
#include "login_start/autostart_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tessellarium {
namespace {

// Each path holds something that one of the layers must protect: spaces, quotes, shell characters,
// backslashes, percent signs, line breaks or text outside ASCII. The "%U" path would be rejected
// as a field code if its percent sign were not doubled.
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
        // The path must come back as exactly one argument, followed by the flag.
        EXPECT_EQ(entry->command, (std::vector<std::string>{path, "--autostart"})) << text;
        EXPECT_TRUE(entry->enabled());
        // One Exec line: no raw line break can split the entry.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
    }
    // Quotes only where needed, and the escapes the rules ask for.
    EXPECT_EQ(desktop_exec_line({"/usr/bin/t", "--autostart"}), "/usr/bin/t --autostart");
    // Both layers show here. Quoting turns /a b/$x\y into "/a b/\$x\\y", and the string escapes
    // then double each backslash, giving two before the dollar sign and four before the y.
    EXPECT_EQ(desktop_exec_line({"/a b/$x\\y"}), R"("/a b/\\$x\\\\y")");
    // A percent sign is doubled but does not call for quotes.
    EXPECT_EQ(desktop_exec_line({"/a/50%"}), "/a/50%%");
}

// Either Hidden=true or the GNOME key set to false turns an entry off, and so does a missing
// command. The same key in another group has no effect.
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
    // These three do not parse at all: no [Desktop Entry] group, a quote left open, and a field
    // code. That differs from an entry that parses but is disabled.
    EXPECT_FALSE(parse_autostart_file("Exec=/t\n"));
    EXPECT_FALSE(parse_autostart_file("[Desktop Entry]\nExec=\"/t\n"));
    EXPECT_FALSE(parse_autostart_file("[Desktop Entry]\nExec=/t %f\n"));
}

TEST(AutostartFile, RewritingKeepsWhatTheUserAdded) {
    const std::string existing =
        "# mine\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tessellarium\n"
        "Name[de]=Mosaik\n"
        "Exec=\"/old place/tessellarium\" --autostart\n"
        "Hidden=true\n"
        "X-GNOME-Autostart-Delay=10\n"
        "Exec=/older/tessellarium\n"
        "\n"
        "[Desktop Action x]\n"
        "Exec=/usr/bin/other\n";
    // The first Exec is rewritten where it stood, and the second one in the group is dropped along
    // with Hidden. The two absent keys land after the blank line, just before the next header, and
    // the Exec of the other group is left alone.
    EXPECT_EQ(merge_autostart_file(existing, "/usr/bin/tessellarium", "Tessellarium"),
              "# mine\n"
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Tessellarium\n"
              "Name[de]=Mosaik\n"
              "Exec=/usr/bin/tessellarium --autostart\n"
              "X-GNOME-Autostart-Delay=10\n"
              "\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n"
              "[Desktop Action x]\n"
              "Exec=/usr/bin/other\n");
    // Nothing of ours to keep: the plain entry.
    EXPECT_EQ(merge_autostart_file("garbage\n", "/t", "T"), autostart_file_text("/t", "T"));
}

TEST(AutostartFile, ProgramPathPrefersTheInstalledName) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/autostart-program-XXXXXX";
    // The template has to be a writable array, because mkdtemp replaces the trailing X characters
    // in place with the name it created.
    ASSERT_TRUE(::mkdtemp(pattern));
    fs::path base = fs::canonical(pattern);
    fs::create_directories(base / "lib");
    fs::create_directories(base / "bin");
    fs::create_directories(base / "build");
    std::ofstream(base / "lib" / "tessellarium") << "new";
    std::ofstream(base / "build" / "tessellarium") << "dev";
    // The package installs a link on the path to the program in its own folder.
    fs::create_symlink(base / "lib" / "tessellarium", base / "bin" / "tessellarium");
    fs::path installed = base / "bin" / "tessellarium";
    std::string lib = (base / "lib" / "tessellarium").string();
    std::string dev = (base / "build" / "tessellarium").string();
    // The "old" folder is never created, so this path stands for a program that no longer exists.
    std::string gone = (base / "old" / "tessellarium").string();
    struct Case {
        std::string running;
        fs::path installed;
        std::string program;
    };
    // The installed link wins when it leads to the running file or when the running file is gone.
    // The development build keeps its own path even with the deleted suffix, because a file still
    // exists there. With no installed program to fall back on, the bare running path is returned,
    // even for a missing file.
    const Case cases[] = {
        {lib, installed, installed.string()},
        // Replaced by an upgrade while running: the same path, now the new program.
        {lib + " (deleted)", installed, installed.string()},
        {dev + " (deleted)", installed, dev},
        {gone + " (deleted)", installed, installed.string()},
        {gone + " (deleted)", base / "nowhere", gone},
        {dev, installed, dev},
        {dev, "", dev},
    };
    for (const auto& [running, installed_path, program] : cases)
        EXPECT_EQ(autostart_program(running, installed_path), program) << running;
    fs::remove_all(base);
}

TEST(LoginRegistrar, EnableDisableAndTheUsersChoice) {
    auto folder =
        std::filesystem::temp_directory_path() /
        ("autostart-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The folder name comes from the test seed, which can repeat between runs, so leftovers are
    // cleared first.
    std::filesystem::remove_all(folder);
    auto file = folder / "autostart" / "app.tessellarium.desktop";
    LoginRegistrar registrar(file, "/opt/new place/tessellarium", "Tessellarium");
    // Neither the file nor its folder exists yet, which must read as disabled and not as an error.
    EXPECT_FALSE(*registrar.enabled());
    ASSERT_TRUE(registrar.enable());
    EXPECT_TRUE(*registrar.enabled());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // The user turns it off in their session settings, and adds a delay of their own: the entry
    // stays but reads as disabled; enabling again keeps the delay.
    {
        // Appending puts both lines into the [Desktop Entry] group, since a fresh entry has no
        // other group after it.
        std::ofstream out(file, std::ios::app);
        out << "Hidden=true\nX-GNOME-Autostart-Delay=5\n";
    }
    EXPECT_FALSE(*registrar.enabled());
    ASSERT_TRUE(registrar.enable());
    EXPECT_TRUE(*registrar.enabled());
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("X-GNOME-Autostart-Delay=5\n"), std::string::npos) << text.str();
    }
    ASSERT_TRUE(registrar.disable());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is already gone, and disabling again must still succeed.
    EXPECT_TRUE(registrar.disable());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessellarium

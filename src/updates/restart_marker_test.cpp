/*
 * Checks the restart marker from its text form to the commands that write and remove it. The first
 * tests work on plain values with a fixed clock of 1,800,000,000 s; later ones put real files in
 * the temporary directory and call command bodies directly on a fake app, reading the answer
 * through the invoke's resolver. What prepare_update_restart writes is read back by
 * consume_restart_marker, so both sides are held to one format. The relaunched flag is shared by
 * the whole process, so the last test puts it back to false.
 */
#include "updates/restart_marker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

// Both limits are inclusive: a ts of 1,799,998,200 passes and 1,799,998,199 fails, 1,800,000,060
// passes and 1,800,000,061 fails. The same arguments in another order, or just some of them, do
// not match.
TEST(RestartMarker, AcceptedOnlyInsideItsWindow) {
    const std::uint64_t now = 1'800'000'000;
    const std::vector<std::string> arguments = {"--autostart", "/n/a.md"};
    struct Case {
        std::int64_t offset;  // marker time minus now
        std::vector<std::string> args;
        bool accepted;
    };
    for (auto [offset, args, accepted] : std::initializer_list<Case>{
             {0, arguments, true},
             {-1800, arguments, true},
             {-1801, arguments, false},
             {60, arguments, true},
             {61, arguments, false},
             {0, {"/n/a.md", "--autostart"}, false},
             {0, {"--autostart"}, false},
             {0, {}, false},
         }) {
        // The sum is made in signed 64 bits because the offset can be negative, then turned back
        // into the unsigned ts.
        UpdateRestartMarker marker{
            static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + offset), args};
        EXPECT_EQ(restart_marker_matches(marker, now, arguments), accepted) << offset;
    }
    // Empty arguments never match, even for a process that has none.
    EXPECT_FALSE(restart_marker_matches({now, {}}, now, {}));
}

TEST(RestartMarker, FileForms) {
    UpdateRestartMarker marker{1700000000, {"a b", "grüße", "x|y"}};
    // Compared as exact text: ts comes first, there are no spaces, and non-ASCII letters stand as
    // they are instead of as escapes.
    EXPECT_EQ(encode_restart_marker(marker), R"({"ts":1700000000,"args":["a b","grüße","x|y"]})");
    EXPECT_EQ(parse_restart_marker(encode_restart_marker(marker)), marker);
    EXPECT_EQ(parse_restart_marker(R"({"args":["q"],"extra":1,"ts":5})"),
              (UpdateRestartMarker{5, {"q"}}));
    EXPECT_EQ(parse_restart_marker(R"([5,["q"]])"), (UpdateRestartMarker{5, {"q"}}));
    // A repeated ts is refused instead of one of the two being picked, and the array form must
    // have exactly two elements.
    for (const char* bad : {R"({"ts":5})", R"({"args":[]})", R"({"ts":5,"ts":6,"args":[]})",
                            R"({"ts":-1,"args":[]})", R"({"ts":1.5,"args":[]})",
                            R"({"ts":5,"args":[1]})", R"([5])", R"([5,["a"],1])", "not json", ""})
        EXPECT_FALSE(parse_restart_marker(bad)) << bad;
    // The lone byte 0xFF is not valid UTF-8, so it comes back as the three bytes that encode
    // U+FFFD.
    EXPECT_EQ(marker_arguments({"/bin/t", "ok", "bad\xff"}),
              (std::vector<std::string>{"ok", "bad\xEF\xBF\xBD"}));
}

TEST(RestartMarker, ConsumedOnceWhateverItHolds) {
    auto folder = std::filesystem::temp_directory_path() / "restart-marker-test";
    std::filesystem::create_directories(folder);
    auto path = folder / "update-relaunch";
    const std::uint64_t now = 1'800'000'000;
    for (auto [text, matches] : std::initializer_list<std::pair<std::string, bool>>{
             {encode_restart_marker({now - 10, {"--autostart"}}), true},
             {encode_restart_marker({now - 10, {"--other"}}), false},
             {"{corrupt", false},
         }) {
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the next line reads it.
        std::ofstream(path) << text;
        EXPECT_EQ(consume_restart_marker(path, now, {"/bin/t", "--autostart"}), matches) << text;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(consume_restart_marker(path, now, {"/bin/t", "--autostart"}));
    std::filesystem::remove_all(folder);
}

TEST(RestartMarker, PrepareWritesAndRemoves) {
    testing::FakeApp app;
    app.arguments_ = {"/bin/t", "--autostart"};
    auto folder = std::filesystem::temp_directory_path() / "restart-marker-prepare";
    std::filesystem::remove_all(folder);
    const_cast<AppDirectories&>(app.directories()).local = folder / "data";
    // The answer starts as a string so that a null reply can be told from no reply at all.
    auto run = [&](bool active) {
        Invoke invoke;
        invoke.command = "prepare_update_restart";
        invoke.payload = nlohmann::json{{"active", active}};
        nlohmann::json answer = "unanswered";
        invoke.resolver =
            Resolver("prepare_update_restart", [&](Reply reply) { answer = reply.value; });
        prepare_update_restart(app, invoke);
        return answer;
    };
    EXPECT_EQ(run(true), nullptr);
    auto path = restart_marker_path(app.directories());
    ASSERT_TRUE(std::filesystem::exists(path));
    // The command stamps the marker itself, so this check reads the real clock instead of a fixed
    // now.
    EXPECT_TRUE(consume_restart_marker(path, *seconds_since_1970(), app.arguments()));
    EXPECT_EQ(run(true), nullptr);
    EXPECT_EQ(run(false), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Removing a marker that is already gone still answers null, not an error.
    EXPECT_EQ(run(false), nullptr);
    std::filesystem::remove_all(folder);
}

TEST(UpdateSupport, LinuxAnswers) {
    testing::FakeApp app;
    auto answer = [&](void (*body)(AppHandle&, Invoke&)) {
        Invoke invoke;
        nlohmann::json value;
        invoke.resolver = Resolver("x", [&](Reply reply) { value = reply.value; });
        body(app, invoke);
        return value;
    };
    EXPECT_EQ(answer(can_self_update), false);
    EXPECT_EQ(answer(is_scoop_install), false);
    relaunched_flag().store(false);
    // The target info keeps its keys in their documented order.
    Invoke invoke;
    Reply reply;
    invoke.resolver = Resolver("updater_target_info", [&](Reply answered) { reply = answered; });
    relaunched_flag().store(true);
    updater_target_info(app, invoke);
    // Compared as text because a parsed nlohmann::json object sorts its keys, which would put
    // target last and hide a change of order.
    EXPECT_EQ(
        reply.json_text,
        R"({"target":"linux-x86_64","installOnRestart":false,"relaunchSuppressedArgs":true})");
    relaunched_flag().store(false);
}

}  // namespace
}  // namespace tessellarium

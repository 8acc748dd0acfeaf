/*
 * Runs whole launches through on_second_launch against a fake app and reads the outcome back
 * through take_pending_opens, the recorded events and the window state. The fixture uses a scope
 * that only records grants, which separates queueing and events from path checks. The last test
 * uses the real file scope and files on disk to show that the queued path, the grant and the read
 * agree.
 */
#include "launch/handoff.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "file_types/file_scope.h"
#include "file_types/opened_file.h"
#include "framework/testing_app.h"
#include "fs_plugin/fs_plugin.h"
#include "launch/launch_arguments.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

// Allows every path and denies none, so the tests judge only which grants were asked for and in
// what order.
class RecordingScope : public OpenedFileScope {
public:
    bool allowed(const std::filesystem::path&) const override { return true; }
    bool denied(const std::filesystem::path&) const override { return false; }
    void grant(const std::filesystem::path& path) override { granted.push_back(path.string()); }
    std::vector<std::string> granted;
};

struct HandoffFixture : ::testing::Test {
    void SetUp() override {
        reset_main_show_state_for_tests();
        // The pending list is one per process; without this, paths an earlier test left behind
        // would show up here.
        pending_opens().take();
        main = app.add_window("main");
        for (const char* name : {"markdown-open-pending", "deep-link://new-url"}) {
            app.events().listen_in_host(
                name, [this, name](const nlohmann::json& payload, const std::string&) {
                    // Both events go into one list, so a test can check their order as well as
                    // their payloads.
                    heard.emplace_back(name, payload);
                });
        }
        links = std::make_shared<DeepLinks>();
        app.managed().manage(links);
        // Registered as the base type, because take_pending_opens looks the scope up as
        // OpenedFileScope.
        app.managed().manage(std::static_pointer_cast<OpenedFileScope>(scope));
    }

    // Calls take_pending_opens directly and returns the value its resolver was given; it relies on
    // the answer arriving before the call returns.
    nlohmann::json take(testing::FakeApp& from) {
        Invoke invoke;
        invoke.command = "take_pending_opens";
        nlohmann::json answer;
        invoke.resolver =
            Resolver("take_pending_opens", [&](Reply reply) { answer = reply.value; });
        take_pending_opens(from, invoke);
        return answer;
    }

    testing::FakeApp app;
    std::shared_ptr<testing::FakeWindow> main;
    std::shared_ptr<DeepLinks> links;
    std::shared_ptr<RecordingScope> scope = std::make_shared<RecordingScope>();
    std::vector<std::pair<std::string, nlohmann::json>> heard;
};

TEST_F(HandoffFixture, RelativeFileIsQueuedAbsoluteRevealsMainAndIsTakenOnce) {
    on_second_launch(app, {"/usr/bin/tessellarium", "b.MARKDOWN"}, "/work");
    app.drain_main_thread();
    EXPECT_TRUE(main->visible);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "markdown-open-pending");
    EXPECT_EQ(take(app), nlohmann::json::array({"/work/b.MARKDOWN"}));
    EXPECT_EQ(scope->granted,
              (std::vector<std::string>{"/work/b.MARKDOWN", "/work/b.MARKDOWN.zq-tmp"}));
    // The first take emptied the list, so a second gives an empty array and not null.
    EXPECT_EQ(take(app), nlohmann::json::array());
}

TEST_F(HandoffFixture, TwoFilesBothReturnedOnlyTheLastGranted) {
    // The absolute path stays, two.txt is joined to /home/u, and being last it is the one granted
    // with its .zq-tmp sibling.
    on_second_launch(app, {"/t", "/a/one.md", "two.txt"}, "/home/u");
    EXPECT_EQ(take(app), nlohmann::json::array({"/a/one.md", "/home/u/two.txt"}));
    EXPECT_EQ(scope->granted,
              (std::vector<std::string>{"/home/u/two.txt", "/home/u/two.txt.zq-tmp"}));
}

TEST_F(HandoffFixture, NothingToOpenStillRevealsAndTells) {
    // No argument, a foreign extension, an option and a URL: the last ends in .md, but
    // looks_like_url rules it out before the extension counts.
    for (auto arguments : std::vector<std::vector<std::string>>{
             {"/t"}, {"/t", "/a.pdf"}, {"/t", "-x"}, {"/t", "https://e.org/a.md"}}) {
        heard.clear();
        on_second_launch(app, arguments, "/w");
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].first, "markdown-open-pending");
    }
    EXPECT_EQ(take(app), nlohmann::json::array());
}

TEST_F(HandoffFixture, QuickNoteLaunchOpensTheWindowOnly) {
    // The quick-note branch returns before queueing, so /a.md is dropped and no event is emitted.
    on_second_launch(app, {"/t", "--vedud", "/a.md"}, "/w");
    app.drain_main_thread();
    ASSERT_TRUE(app.windows.count("vedud"));
    EXPECT_TRUE(app.windows.at("vedud")->visible);
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(take(app), nlohmann::json::array());
}

TEST_F(HandoffFixture, DeepLinkWinsOverQuickNoteAndQueuesNothing) {
    on_second_launch(app, {"/t", "tessellarium://note/42"}, "/w");
    EXPECT_EQ(links->current(), "tessellarium://note/42");
    // An accepted link does not end the launch: the link event comes first, then the main window
    // is shown and markdown-open-pending follows.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, "deep-link://new-url");
    EXPECT_EQ(heard[0].second, nlohmann::json::array({"tessellarium://note/42"}));

    heard.clear();
    // Three arguments follow the program path, so handle() refuses the link, yet its presence
    // still suppresses both the quick-note window and the queueing of /a.md.
    on_second_launch(app, {"/t", "--vedud", "Tessellarium://note/7", "/a.md"}, "/w");
    app.drain_main_thread();
    EXPECT_FALSE(app.windows.count("vedud"));
    EXPECT_TRUE(main->visible);
    // Not exactly one argument after the program: not handed to the link facility.
    EXPECT_EQ(links->current(), "tessellarium://note/42");
    EXPECT_EQ(take(app), nlohmann::json::array());
}

// Holds only where TESSELLARIUM_TEST_BUILD is defined; elsewhere the switch counts as an argument
// and handle() refuses the line.
TEST_F(HandoffFixture, TheDriversAutomationSwitchIsNoPartOfTheLinkHandOver) {
    // A driven start ("--automation" before the link) is read as the user's own start by link.
    EXPECT_TRUE(links->handle(app, {"/t", "--automation", "tessellarium://note/9"}));
    EXPECT_EQ(links->current(), "tessellarium://note/9");
    // Dropping the switch leaves three entries, one too many, so the earlier link stays current.
    EXPECT_FALSE(links->handle(app, {"/t", "--automation", "tessellarium://note/1", "x"}));
    EXPECT_EQ(links->current(), "tessellarium://note/9");
}

// The real file scope from the launch to the read: what is queued, what is granted and what
// read_opened_file checks must agree for "./", "../" and a linked folder.
TEST(HandoffThroughTheFileScope, LaunchedFilesAreGrantedAndReadable) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/handoff-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    // The temporary folder may itself lie behind a link; a canonical base keeps the expected paths
    // comparable with resolved ones.
    fs::path base = fs::canonical(pattern);
    fs::create_directories(base / "real" / "notes" / "sub");
    std::ofstream(base / "real" / "notes" / "a.md") << "# a\n";
    std::ofstream(base / "real" / "notes" / "b.md") << "# b\n";
    fs::create_directory_symlink(base / "real", base / "linked");
    fs::path linked_notes = base / "linked" / "notes";

    struct Case {
        fs::path working_directory;
        std::string argument;
    };
    // Each case names the same real a.md. From linked/notes/sub, ../a.md first becomes
    // linked/notes/a.md and then real/notes/a.md.
    const Case cases[] = {
        {linked_notes, "./a.md"},
        {linked_notes / "sub", "../a.md"},
        {"/", (linked_notes / "a.md").string()},
        {base / "real" / "notes", "./sub/../a.md"},
    };
    for (const auto& [directory, argument] : cases) {
        SCOPED_TRACE(directory.string() + " " + argument);
        pending_opens().take();
        testing::FakeApp app;
        app.add_window("main");
        auto files = std::make_shared<fs_plugin::FileScope>();
        auto scope = fs_plugin::make_opened_file_scope(files, {});
        app.managed().manage(scope);

        on_second_launch(app, {"/usr/bin/tessellarium", argument}, directory.string());
        Invoke invoke;
        nlohmann::json taken;
        invoke.resolver = Resolver("take_pending_opens", [&](Reply reply) { taken = reply.value; });
        take_pending_opens(app, invoke);
        ASSERT_EQ(taken, nlohmann::json::array({(base / "real" / "notes" / "a.md").string()}));

        std::string path = taken[0].get<std::string>();
        auto read = read_opened_file(path, 1024, scope.get());
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(std::string(read->begin(), read->end()), "# a\n");
        // The writer's temporary sibling is granted beside it; nothing else is.
        EXPECT_TRUE(files->is_allowed(path + ".zq-tmp"));
        // b.md lies in the same folder, so its refusal shows that the grant covers a file and not
        // the folder.
        auto other =
            read_opened_file((base / "real" / "notes" / "b.md").string(), 1024, scope.get());
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error(), "forbidden path");
    }
    fs::remove_all(base);
}

}  // namespace
}  // namespace tessellarium

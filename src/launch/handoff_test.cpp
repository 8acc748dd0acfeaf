#include "launch/handoff.h"

#include <gtest/gtest.h>

#include "file_types/file_scope.h"
#include "framework/testing_app.h"
#include "launch/launch_arguments.h"
#include "lib/main_show.h"

namespace tessellarium {
namespace {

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
        pending_opens().take();
        main = app.add_window("main");
        for (const char* name : {"markdown-open-pending", "deep-link://new-url"}) {
            app.events().listen_in_host(
                name, [this, name](const nlohmann::json& payload, const std::string&) {
                    heard.emplace_back(name, payload);
                });
        }
        links = std::make_shared<DeepLinks>();
        app.managed().manage(links);
        app.managed().manage(std::static_pointer_cast<OpenedFileScope>(scope));
    }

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
    EXPECT_EQ(take(app), nlohmann::json::array());
}

TEST_F(HandoffFixture, TwoFilesBothReturnedOnlyTheLastGranted) {
    on_second_launch(app, {"/t", "/a/one.md", "two.txt"}, "/home/u");
    EXPECT_EQ(take(app), nlohmann::json::array({"/a/one.md", "/home/u/two.txt"}));
    EXPECT_EQ(scope->granted,
              (std::vector<std::string>{"/home/u/two.txt", "/home/u/two.txt.zq-tmp"}));
}

TEST_F(HandoffFixture, NothingToOpenStillRevealsAndTells) {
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
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, "deep-link://new-url");
    EXPECT_EQ(heard[0].second, nlohmann::json::array({"tessellarium://note/42"}));

    heard.clear();
    on_second_launch(app, {"/t", "--vedud", "Tessellarium://note/7", "/a.md"}, "/w");
    app.drain_main_thread();
    EXPECT_FALSE(app.windows.count("vedud"));
    EXPECT_TRUE(main->visible);
    // Not exactly one argument after the program: not handed to the link facility.
    EXPECT_EQ(links->current(), "tessellarium://note/42");
    EXPECT_EQ(take(app), nlohmann::json::array());
}

}  // namespace
}  // namespace tessellarium

/*
 * Runs the clipboard commands on a FakeApp's runtime, with a recording clipboard in place of the
 * system's. The helper call spawns a command and waits for its Reply, so the tests read as plain
 * sequential code although copies and timed clears happen on the runtime. Each test hands its
 * clipboard over to the app and keeps a reference, which is good only while the managed state
 * lives.
 */
#include "pasteboard/pasteboard_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

// Remembers the last text and numbers the placements. The mutex is there because a timed clear can
// come from the runtime while the test polls current().
class RecordingClipboard : public pasteboard::SecretClipboard {
public:
    std::variant<std::uint64_t, std::string> place_secret(const std::string& text) override {
        std::lock_guard lock(mutex);
        content = text;
        return ++placement;
    }
    void clear_if_unchanged(std::uint64_t expected) override {
        std::lock_guard lock(mutex);
        // A clear leaves the number as it is, so clearing the same placement again also matches
        // and finds the text already empty.
        if (expected == placement)
            content.clear();
    }
    std::string current() {
        std::lock_guard lock(mutex);
        return content;
    }

    std::mutex mutex;
    std::string content;
    std::uint64_t placement = 0;
};

// Both commands go through here under the same command name; that is harmless because body is
// called directly and not looked up by name.
Reply call(testing::FakeApp& app, Task<void> (*body)(AppHandle&, Invoke),
           nlohmann::json arguments) {
    // Shared with the resolver's callback, which moves into the spawned command along with the
    // invoke.
    auto answer = std::make_shared<std::promise<Reply>>();
    Invoke invoke{
        "pasteboard_copy_secret",
        std::move(arguments),
        {},
        "main",
        Resolver("pasteboard_copy_secret", [answer](Reply reply) { answer->set_value(reply); })};
    app.runtime().spawn(body(app, std::move(invoke)));
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
}

TEST(PasteboardCommands, CopyThenTimedClearOnTheRuntime) {
    testing::FakeApp app;
    auto owned = std::make_unique<RecordingClipboard>();
    RecordingClipboard& clipboard = *owned;
    install_secret_clipboard(app, std::move(owned));

    // One second is the shortest delay that arms a timer, as 0 means the text stays.
    Reply copied = call(app, pasteboard_copy_secret, {{"text", "hunter2"}, {"clearAfterSecs", 1}});
    ASSERT_EQ(copied.kind, Reply::Kind::json) << copied.error;
    EXPECT_EQ(copied.value, nullptr);
    EXPECT_EQ(clipboard.current(), "hunter2");
    // Polls for at most 300 times 10 ms, about three seconds, which leaves room for the one-second
    // timer, and stops as soon as the text is gone.
    for (int waited = 0; waited < 300 && !clipboard.current().empty(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(clipboard.current(), "");
}

TEST(PasteboardCommands, ArgumentsAndLimits) {
    testing::FakeApp app;
    auto owned = std::make_unique<RecordingClipboard>();
    RecordingClipboard& clipboard = *owned;
    install_secret_clipboard(app, std::move(owned));

    struct Case {
        nlohmann::json arguments;
        std::string error;
    };
    // The first five fail while the arguments are read. The last has valid arguments but is one
    // byte above the limit of 262,144, so copy_secret refuses it.
    const Case cases[] = {
        {{{"text", "x"}}, "missing required key clearAfterSecs"},
        {{{"clearAfterSecs", 5}}, "missing required key text"},
        {{{"text", "x"}, {"clearAfterSecs", -1}}, "expected u64"},
        {{{"text", "x"}, {"clearAfterSecs", "5"}}, "expected u64"},
        {{{"text", 5}, {"clearAfterSecs", 5}}, "expected a string"},
        {{{"text", std::string(262'145, 'x')}, {"clearAfterSecs", 5}},
         "secret too large for clipboard"},
    };
    for (const Case& entry : cases) {
        Reply reply = call(app, pasteboard_copy_secret, entry.arguments);
        ASSERT_EQ(reply.kind, Reply::Kind::error) << entry.error;
        // Only a part of the message is compared, so text around it may differ.
        EXPECT_NE(reply.error.find(entry.error), std::string::npos) << reply.error;
    }
    // The counter would have moved if a refused copy had reached place_secret.
    EXPECT_EQ(clipboard.placement, 0u);

    Reply pictures = call(app, pasteboard_pictures, nlohmann::json::object());
    EXPECT_EQ(pictures.value, nlohmann::json::array());
}

TEST(PasteboardCommands, ClearAtExitOnlyWhileArmed) {
    testing::FakeApp app;
    clear_secret_if_latest(app);  // nothing installed: nothing happens

    auto owned = std::make_unique<RecordingClipboard>();
    RecordingClipboard& clipboard = *owned;
    install_secret_clipboard(app, std::move(owned));
    // A delay of 0 leaves the copy unarmed, so the exit hook must not touch it.
    ASSERT_EQ(call(app, pasteboard_copy_secret, {{"text", "kept"}, {"clearAfterSecs", 0}}).kind,
              Reply::Kind::json);
    clear_secret_if_latest(app);
    EXPECT_EQ(clipboard.current(), "kept");
    // Ten minutes is far longer than the test runs, so an empty clipboard below can only come from
    // the exit hook.
    ASSERT_EQ(call(app, pasteboard_copy_secret, {{"text", "armed"}, {"clearAfterSecs", 600}}).kind,
              Reply::Kind::json);
    clear_secret_if_latest(app);
    EXPECT_EQ(clipboard.current(), "");
}

}  // namespace
}  // namespace tessellarium

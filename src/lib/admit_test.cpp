/*
 * Drives admission with a real gate and a recording dispatcher, following deferred calls through
 * the fake app's main-thread queue. Waiting takes real time, while posted work runs when a test
 * drains the queue, which lets a test retake the gate between the post and the dispatch.
 */
#include "lib/admit.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

using namespace std::chrono_literals;

struct AdmitFixture : ::testing::Test {
    testing::FakeApp app;
    IpcGate gate;
    std::mutex mutex;
    std::vector<std::string> dispatched;
    std::vector<std::pair<std::string, Reply>> replies;
    // Knows every command but unknown_name, and records a command before answering it with null.
    DispatcherHandle dispatcher =
        std::make_shared<const Dispatcher>([this](AppHandle&, Invoke& invoke) {
            if (invoke.command == "unknown_name")
                return false;
            dispatched.push_back(invoke.command);
            invoke.resolver.resolve(nullptr);
            return true;
        });

    Invoke call(std::string name) {
        std::string command = name;
        return Invoke{name,
                      nlohmann::json::object(),
                      {},
                      "main",
                      Resolver(name, [this, command](Reply reply) {
                          std::lock_guard lock(mutex);
                          replies.emplace_back(command, reply);
                      })};
    }

    // Waits until the deferred calls have been posted to the main thread.
    bool wait_for_posts(std::size_t count) {
        // At most 100 waits of 10 ms, about a second, against a gate poll of 50 ms; false means
        // the posts did not come.
        for (int i = 0; i < 100; ++i) {
            if (app.queued_main_tasks() >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(AdmitFixture, OpenGateDispatchesAtOnce) {
    auto invoke = call("own_storage_status");
    EXPECT_TRUE(admit_invoke(app, invoke, dispatcher, gate));
    EXPECT_EQ(dispatched, std::vector<std::string>{"own_storage_status"});
    auto unknown = call("unknown_name");
    EXPECT_FALSE(admit_invoke(app, unknown, dispatcher, gate));
    // admit_invoke left this call unanswered, so the test answers it in the framework's place.
    unknown.resolver.reject("answered by the framework");
}

TEST_F(AdmitFixture, HeldGateAnswersBusyForTheFourEntryCommands) {
    // The hold has to last through the loop, as the gate opens again once it is released.
    auto hold = gate.hold();
    for (const char* name : {"own_storage_begin", "own_storage_adopt", "own_storage_ask_secret",
                             "own_storage_restore_begin"}) {
        auto invoke = call(name);
        EXPECT_TRUE(admit_invoke(app, invoke, dispatcher, gate));
    }
    // The answers are there without a drain, since "busy" is given inside admit_invoke.
    ASSERT_EQ(replies.size(), 4u);
    for (const auto& [name, reply] : replies) {
        EXPECT_EQ(reply.kind, Reply::Kind::error) << name;
        EXPECT_EQ(reply.error, "busy") << name;
    }
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(AdmitFixture, DeferredCallRunsAfterReleaseAndIsDeferredAgainWhenRetaken) {
    auto hold = gate.hold();
    auto invoke = call("own_storage_status");
    EXPECT_TRUE(admit_invoke(app, invoke, dispatcher, gate));
    // Long enough for two 50 ms polls, so a wait that ignored the gate would have posted by now.
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(app.queued_main_tasks(), 0u);
    EXPECT_TRUE(dispatched.empty());

    hold.reset();
    ASSERT_TRUE(wait_for_posts(1));
    // Taken again after the post: the main-thread step defers the call once more.
    hold = gate.hold();
    // One task runs, finds the gate held and spawns a new wait, so the call is neither dispatched
    // nor answered.
    EXPECT_EQ(app.drain_main_thread(), 1);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(replies.empty());

    hold.reset();
    ASSERT_TRUE(wait_for_posts(1));
    app.drain_main_thread();
    EXPECT_EQ(dispatched, std::vector<std::string>{"own_storage_status"});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second.kind, Reply::Kind::json);
}

// admit_invoke has already returned true when the name turns out to be unknown, so
// redispatch_on_main must give the "not found" answer itself.
TEST_F(AdmitFixture, UnknownCommandDeferredIsRejectedOnceTheGateOpens) {
    auto hold = gate.hold();
    auto invoke = call("unknown_name");
    EXPECT_TRUE(admit_invoke(app, invoke, dispatcher, gate));
    hold.reset();
    ASSERT_TRUE(wait_for_posts(1));
    app.drain_main_thread();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second.error, "Command unknown_name not found");
}

}  // namespace
}  // namespace tessellarium

/*
 * Checks lookup and dispatch, mostly against a three-row table with stub bodies, so the results
 * don't depend on the real commands. The program's own table is checked for its order, and in the
 * test build two tests also send real test commands through dispatch_command.
 */
#include "lib/command_table.h"

#include <gtest/gtest.h>

#include <future>

#include "framework/testing_app.h"

namespace tessellarium {
namespace {

// Shared between the tests and the synchronous stub. It needs no lock, because that stub runs on
// the thread that dispatches.
std::vector<std::string> calls;

// Leaves a trace in calls before answering, so a test can tell that the body ran by the time the
// dispatch returned.
void sync_body(AppHandle&, Invoke& invoke) {
    calls.push_back("sync:" + invoke.command);
    invoke.resolver.resolve(nullptr);
}

// Answers with its own name and leaves calls alone; the reply is the one sign that it ran.
Task<void> async_body(AppHandle&, Invoke invoke) {
    invoke.resolver.resolve("async:" + invoke.command);
    co_return;
}

// Sorted by name like the real table, as find_command requires.
constexpr CommandEntry table[] = {
    {"alpha", CommandKind::sync, sync_body, nullptr},
    {"beta", CommandKind::async, nullptr, async_body},
    {"set_title_bar_colors", CommandKind::sync, sync_body, nullptr},
};

TEST(CommandTable, ProgramTableIsSortedWithUniqueNames) {
    auto entries = command_table();
    // Strictly less rules out duplicates as well as wrong order. Starting at 1 keeps the i - 1
    // index in range.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1].name, entries[i].name);
    // Comparing addresses proves that each name leads back to its own row.
    for (const auto& entry : entries)
        EXPECT_EQ(find_command(entries, entry.name), &entry);
}

TEST(CommandTable, MatchingIsExact) {
    // Covers wrong case, a missing, extra or trailing character, the empty name and an absent one.
    for (const char* near_miss :
         {"Alpha", "alph", "alphaa", "alpha ", "", "set_title_bar_color", "fill_status"})
        EXPECT_EQ(find_command(table, near_miss), nullptr) << near_miss;
    EXPECT_EQ(find_command(table, "beta"), &table[1]);
}

TEST(CommandTable, SyncRunsInsideDispatchAsyncBecomesATask) {
    testing::FakeApp app;
    calls.clear();
    std::vector<Reply> replies;
    // The asynchronous answer may arrive on another thread, so the sink locks before it touches
    // replies.
    std::mutex mutex;
    std::promise<void> async_answered;
    auto sink = [&](Reply reply) {
        std::lock_guard lock(mutex);
        replies.push_back(reply);
        // A promise can be set just once. The synchronous stub answers with null and so doesn't
        // match this test.
        if (reply.kind == Reply::Kind::json && reply.value == "async:beta")
            async_answered.set_value();
    };

    Invoke sync_call{"alpha", nlohmann::json::object(), {}, "main", Resolver("alpha", sink)};
    EXPECT_TRUE(dispatch_from_table(table, app, sync_call));
    EXPECT_EQ(calls, std::vector<std::string>{"sync:alpha"});
    EXPECT_EQ(replies.size(), 1u);

    Invoke async_call{"beta", nlohmann::json::object(), {}, "main", Resolver("beta", sink)};
    EXPECT_TRUE(dispatch_from_table(table, app, async_call));
    // The time limit turns a task that never runs into a failure instead of a hang.
    ASSERT_EQ(async_answered.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);

    // An unknown name is left unanswered for the framework to answer.
    Invoke unknown{
        "fill_status", nlohmann::json::object(), {}, "main", Resolver("fill_status", sink)};
    EXPECT_FALSE(dispatch_from_table(table, app, unknown));
    EXPECT_FALSE(unknown.resolver.answered());
    unknown.resolver.reject("handled by the caller");
}

#ifdef TESSELLARIUM_TEST_BUILD
TEST(CommandTable, TestBuildCommandsAnswer) {
    testing::FakeApp app;
    std::promise<Reply> answer;
    Invoke call{"test_echo_async",
                nlohmann::json{{"value", {1, 2}}},
                {},
                "main",
                Resolver("test_echo_async", [&](Reply reply) { answer.set_value(reply); })};
    ASSERT_TRUE(dispatch_command(app, call));
    auto reply = answer.get_future().get();
    EXPECT_EQ(reply.value, nlohmann::json({1, 2}));
}

TEST(CommandTable, TestBuildCountsTheCommandsItRuns) {
    testing::FakeApp app;
    // The reply is read straight after the dispatch, so this helper suits synchronous commands; an
    // asynchronous one could answer after reply has gone out of scope.
    auto run = [&](const std::string& command) {
        Reply reply;
        Invoke call{
            command, nlohmann::json::object(), {}, "main", Resolver(command, [&](Reply answer) {
                reply = std::move(answer);
            })};
        EXPECT_TRUE(dispatch_command(app, call));
        return reply.value;
    };
    auto before = run("test_command_calls");
    run("test_echo");
    run("test_echo");
    auto after = run("test_command_calls");
    // Comparing a difference keeps the test independent of calls counted earlier in the same
    // process. The default of 0 covers a command not counted before.
    EXPECT_EQ(after.value("test_echo", 0) - before.value("test_echo", 0), 2);
    // Reading the counts is not itself counted.
    EXPECT_FALSE(after.contains("test_command_calls"));
}
#endif

}  // namespace
}  // namespace tessellarium

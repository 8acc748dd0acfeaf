/*
 * Drives a real Runtime with one worker and one blocking thread, first through a job's value, a
 * thrown error and a void job, then through a stop while a timer is pending.
 */
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace tessellarium {
namespace {

TEST(Runtime, BlockingJobsRunOffTheWorkersAndReportFailures) {
    Runtime runtime(1, 1);
    std::promise<std::pair<int, std::string>> result;
    // Coroutine lambdas take what they use as parameters: captures would die with the lambda.
    runtime.spawn([](Runtime& runtime,
                     std::promise<std::pair<int, std::string>>& result) -> Task<void> {
        auto value = co_await runtime.blocking([] { return 41 + 1; });
        auto failed =
            co_await runtime.blocking([]() -> int { throw std::runtime_error("disk gone"); });
        auto done = co_await runtime.blocking([] {});
        co_await runtime.sleep_for(std::chrono::milliseconds(5));
        // A step that goes wrong yields -1 or an empty text, so the checks below fail instead of
        // waiting forever.
        result.set_value({value ? *value : -1, !failed && done ? failed.error() : std::string()});
    }(runtime, result));
    auto [value, failure] = result.get_future().get();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(failure, "blocking job failed: disk gone");
}

TEST(Runtime, StoppingDropsWaitingTasks) {
    auto runtime = std::make_unique<Runtime>(1, 1);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    runtime->spawn([](Runtime& rt, std::shared_ptr<std::atomic<bool>> flag) -> Task<void> {
        co_await rt.sleep_for(std::chrono::hours(1));
        flag->store(true);
    }(*runtime, flag));
    // The worker is joined here, so nothing can set the flag afterwards; reset() calls stop()
    // again through the destructor, which returns at once.
    runtime->stop();
    runtime.reset();
    EXPECT_FALSE(flag->load());
}

}  // namespace
}  // namespace tessellarium

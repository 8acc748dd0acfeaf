#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "framework/result.h"

namespace tessellarium {

template <class T>
using Task = asio::awaitable<T>;

// What a blocking job gives back: its value, or the failure of a worker that could not be joined
// (the job ended by throwing). Command bodies turn the failure into their own error word.
template <class T>
using BlockingResult = Result<std::conditional_t<std::is_void_v<T>, Done, T>>;

// The async runtime: worker threads that run command bodies as C++20 coroutines, timers, and a
// separate blocking pool for file, key-store, dialog and network work that the bodies await.
class Runtime {
public:
    Runtime(unsigned worker_threads, unsigned blocking_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }

    // Starts a detached task. An exception that escapes the task ends only that task; the
    // resolver it owned then answers for it (see Resolver).
    void spawn(Task<void> task);

    // Runs `job` on the blocking pool and resumes the awaiting task on a worker thread.
    template <class Job>
    auto blocking(Job job) -> Task<BlockingResult<std::invoke_result_t<Job>>> {
        using Value = std::invoke_result_t<Job>;
        // The wrapped job is a named local: GCC 12 mishandles lambda temporaries inside co_await.
        try {
            if constexpr (std::is_void_v<Value>) {
                auto wrapped = [job = std::move(job)]() mutable -> Task<void> {
                    job();
                    co_return;
                };
                co_await asio::co_spawn(blocking_pool_.get_executor(), std::move(wrapped),
                                        asio::use_awaitable);
                co_return Done{};
            } else {
                auto wrapped = [job = std::move(job)]() mutable -> Task<Value> { co_return job(); };
                Value value = co_await asio::co_spawn(blocking_pool_.get_executor(),
                                                      std::move(wrapped), asio::use_awaitable);
                co_return value;
            }
        } catch (const std::exception& error) {
            co_return fail(std::string("blocking job failed: ") + error.what());
        } catch (...) {
            co_return fail("blocking job failed");
        }
    }

    // Waits without blocking a thread.
    Task<void> sleep_for(std::chrono::milliseconds duration);

    // Stops the workers and the pool; tasks still waiting are dropped.
    void stop();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::thread_pool blocking_pool_;
    std::vector<std::thread> workers_;
    bool stopped_ = false;
};

}  // namespace tessellarium

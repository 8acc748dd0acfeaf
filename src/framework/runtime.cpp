/*
 * Runs an io_context on worker threads beside a blocking pool. The destructor also goes through
 * stop(), so an explicit stop beforehand is harmless.
 */
#include "framework/runtime.h"

namespace tessellarium {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_pool_(blocking_threads) {
    for (unsigned i = 0; i < worker_threads; ++i)
        workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    stop();
}

void Runtime::spawn(Task<void> task) {
    asio::co_spawn(io_, std::move(task), [](std::exception_ptr) {});
}

Task<void> Runtime::sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

void Runtime::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    // The guard kept idle workers inside run(); io_.stop() makes run() return even with timers
    // pending, so the joins don't wait for them.
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    blocking_pool_.stop();
    blocking_pool_.join();
}

}  // namespace tessellarium

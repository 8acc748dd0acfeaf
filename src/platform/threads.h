#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tessellarium::platform {

// Starts a detached or joinable plain thread with an explicit stack size. std::thread cannot set
// the stack size, and the context build needs more than the default on some systems.
struct ThreadStart {
    bool started = false;
    std::string error;  // the system's text when `started` is false
};

// Runs `body` on a new thread with `stack_size` bytes of stack and waits for it to end.
ThreadStart run_thread_with_stack_and_join(std::size_t stack_size, const char* name,
                                           std::function<void()> body);

// Runs `body` on a new detached thread with the system's default stack.
ThreadStart start_detached_thread(const char* name, std::function<void()> body);

}  // namespace tessellarium::platform

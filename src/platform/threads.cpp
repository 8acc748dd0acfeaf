/*
 * Both public functions go through start, which sets the attributes, hands a heap-allocated
 * ThreadBody to pthread_create and either joins the thread or leaves it detached. thread_entry
 * then owns that object, names the thread and runs the body.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace tessellarium::platform {

namespace {

struct ThreadBody {
    std::function<void()> body;
    std::string name;
};

void* thread_entry(void* argument) {
    std::unique_ptr<ThreadBody> body(static_cast<ThreadBody*>(argument));
    // Linux allows 15 bytes plus the ending null and refuses a longer name as a whole, so it is
    // cut.
    if (!body->name.empty())
        pthread_setname_np(pthread_self(), body->name.substr(0, 15).c_str());
    body->body();
    return nullptr;
}

ThreadStart start(std::size_t stack_size, const char* name, std::function<void()> body, bool join) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stack_size != 0) {
        // pthread calls return the error number rather than set errno.
        int error = pthread_attr_setstacksize(&attributes, stack_size);
        if (error != 0) {
            pthread_attr_destroy(&attributes);
            return {false, std::strerror(error)};
        }
    }
    if (!join)
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* argument = new ThreadBody{std::move(body), name ? name : ""};
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, thread_entry, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // No thread took ownership, so the argument is freed here.
        delete argument;
        return {false, std::strerror(error)};
    }
    if (join)
        pthread_join(thread, nullptr);
    return {true, {}};
}

}  // namespace

ThreadStart run_thread_with_stack_and_join(std::size_t stack_size, const char* name,
                                           std::function<void()> body) {
    return start(stack_size, name, std::move(body), true);
}

ThreadStart start_detached_thread(const char* name, std::function<void()> body) {
    // Zero skips the stack size attribute and keeps the default.
    return start(0, name, std::move(body), false);
}

}  // namespace tessellarium::platform

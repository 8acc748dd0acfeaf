/*
 * Connects the clipboard commands and the exit hook to one SecretCopies in managed state. Until
 * install_secret_clipboard has run, the copy command rejects and the exit hook does nothing. Both
 * the copy and its timed clear go through the runtime's blocking call, because they may wait for
 * the main thread.
 */
#include "pasteboard/pasteboard_commands.h"

#include "framework/arguments.h"

namespace tessellarium {

namespace {

// Members are destroyed in reverse order, so copies goes before the clipboard it refers to; keep
// this order.
struct SecretClipboardState {
    std::unique_ptr<pasteboard::SecretClipboard> clipboard;
    std::unique_ptr<pasteboard::SecretCopies> copies;
};

// The delay and action are taken by value so that they live in the coroutine across the sleep; the
// runtime is only referenced and must outlive it.
Task<void> clear_later(Runtime& runtime, std::chrono::seconds delay, std::function<void()> action) {
    co_await runtime.sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
    // Clearing waits for the main thread, which is no work for a runtime worker.
    co_await runtime.blocking(std::move(action));
}

}  // namespace

void install_secret_clipboard(AppHandle& app,
                              std::unique_ptr<pasteboard::SecretClipboard> clipboard) {
    auto state = std::make_shared<SecretClipboardState>();
    state->clipboard = std::move(clipboard);
    Runtime& runtime = app.runtime();
    state->copies = std::make_unique<pasteboard::SecretCopies>(
        *state->clipboard, [&runtime](std::chrono::seconds delay, std::function<void()> action) {
            runtime.spawn(clear_later(runtime, delay, std::move(action)));
        });
    app.managed().manage(std::move(state));
}

void clear_secret_if_latest(AppHandle& app) {
    if (auto state = app.managed().get<SecretClipboardState>())
        state->copies->clear_now();
}

Task<void> pasteboard_copy_secret(AppHandle& app, Invoke invoke) {
    auto text = read_argument<std::string>(invoke, "text");
    if (!text) {
        invoke.resolver.reject(text.error());
        co_return;
    }
    auto clear_after = read_argument<std::uint64_t>(invoke, "clearAfterSecs");
    if (!clear_after) {
        invoke.resolver.reject(clear_after.error());
        co_return;
    }
    auto state = app.managed().get<SecretClipboardState>();
    if (!state) {
        invoke.resolver.reject("state not managed for the secret clipboard");
        co_return;
    }
    // Holding the state keeps the copier alive while the job runs.
    auto job = [state, text = std::move(*text), seconds = *clear_after] {
        return state->copies->copy_secret(text, seconds);
    };
    auto copied = co_await app.runtime().blocking(std::move(job));
    // There are two levels: the outer error means the blocking call gave no result, the inner text
    // is a refusal by copy_secret.
    if (!copied)
        invoke.resolver.reject(copied.error());
    else if (*copied)
        invoke.resolver.reject(**copied);
    else
        invoke.resolver.resolve(nullptr);
}

Task<void> pasteboard_pictures(AppHandle&, Invoke invoke) {
    // Nothing is awaited here, so the co_return below is what makes this a coroutine.
    invoke.resolver.resolve(pasteboard::pasteboard_pictures());
    co_return;
}

}  // namespace tessellarium

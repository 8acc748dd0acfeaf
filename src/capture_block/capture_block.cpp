/*
 * Keeps the front end's capture-block choice in one process-wide atomic flag and applies it to the
 * open windows, so that a window shown later can still read the last choice.
 */
#include "capture_block/capture_block.h"

#include "framework/arguments.h"
#include "lib/main_show.h"

namespace tessellarium {

std::atomic<bool>& capture_block_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

void set_capture_block(AppHandle& app, Invoke& invoke) {
    auto enabled = read_argument<bool>(invoke, "enabled");
    if (!enabled) {
        invoke.resolver.reject(enabled.error());
        return;
    }
    capture_block_flag().store(*enabled);
    for (const auto& label : app.window_labels()) {
        auto window = app.window(label);
        if (!window)
            continue;
        // An unknown visibility counts as hidden, so "main" then keeps the choice pending.
        if (window->is_visible().value_or(false))
            window->set_content_protected(*enabled);
        else if (label == "main")
            set_pending_main_capture(*enabled);
    }
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium

#pragma once

#include <functional>

namespace tessellarium {

// What the desktop integration calls in neighbouring areas that own the work: the local bridge,
// the secret clipboard and the window-state store. Each owner installs its function in the managed
// state; an absent function is skipped.
struct HostHooks {
    std::function<void()> bridge_shutdown;
    std::function<void()> clear_secret_clipboard;
    std::function<void()> save_window_state;
};

}  // namespace tessellarium

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/invoke.h"

namespace tessellarium {

// Where a window sits and how it is shown, in the window system's logical pixels. Position and
// size are those of the window when neither maximized nor fullscreen, so a maximized window
// comes back maximized over its last normal placement.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool decorated = true;
    bool fullscreen = false;
};

// A monitor's area in the same coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One web-view window as commands and handlers see it. Every operation must be called on the
// main thread; each returns false (or none) when the window system refused or the window is gone.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    virtual bool show() = 0;
    virtual bool hide() = 0;
    virtual bool set_focus() = 0;
    virtual bool minimize() = 0;
    virtual bool unminimize() = 0;
    virtual bool close() = 0;
    virtual bool set_content_protected(bool enabled) = 0;
    virtual std::optional<bool> is_visible() = 0;
    virtual std::optional<bool> is_minimized() = 0;

    // The window's placement; none when the window is gone or the system cannot tell.
    virtual std::optional<WindowGeometry> geometry() { return std::nullopt; }
    // Applies the parts of `geometry` chosen by `parts` (bits of WindowStateFlags); a hidden window
    // stays hidden.
    virtual bool apply_geometry(const WindowGeometry&, unsigned /*parts*/) { return false; }
    // The monitors the window could be placed on; empty when unknown.
    virtual std::vector<ScreenArea> monitors() { return {}; }
};

// The parts of a window's state that can be kept between runs.
enum WindowStateFlags : unsigned {
    window_state_size = 1u << 0,
    window_state_position = 1u << 1,
    window_state_maximized = 1u << 2,
    window_state_visible = 1u << 3,
    window_state_decorations = 1u << 4,
    window_state_fullscreen = 1u << 5,
};

// What the window-event handler is told.
struct WindowEvent {
    enum class Kind { close_requested, resized, moved, focused, focus_lost, destroyed };
    Kind kind = Kind::resized;
    int width = 0;   // resized
    int height = 0;  // resized
    // Set by the handler on close_requested to keep the window open.
    bool prevent_close = false;
};

// The settings a window is built from: the configuration entry for its label, as amended by the
// hardening step before the build.
struct WindowConfig {
    std::string label;
    std::string url = "index.html";  // a path on the application origin, or a full URL on it
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height, max_width, max_height;
    std::optional<int> x, y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool transparent = false;
    std::optional<bool> devtools;

    // Hardening hooks (set by the hardening step, may be empty):
    // every navigation of the window's web view; false cancels it.
    std::function<bool(const std::string& url)> navigation_allowed;
    // every response of the application scheme served to this window; may add headers.
    std::function<void(const std::string& request_url, Headers& response_headers,
                       const std::string& content_type)>
        response_hook;
    // extra browser arguments, kept for the hardening's record; WebKitGTK has no command line.
    std::string browser_arguments;
    // what those arguments become in WebKitGTK: boolean properties of the web view's settings,
    // by name. A name this WebKitGTK lacks is skipped.
    std::vector<std::pair<std::string, bool>> webview_settings;
};

}  // namespace tessellarium

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/app_handle.h"
#include "gate/ipc_gate.h"

namespace tessellarium {

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// A monitor in physical pixels.
struct MonitorArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
};

// What the quick-note window needs from the window system.
class VedudPlatform {
public:
    virtual ~VedudPlatform() = default;
    virtual std::optional<ScreenPoint> pointer() = 0;
    virtual std::vector<MonitorArea> monitors() = 0;
    // The window the window manager reports active, as an opaque id.
    virtual std::optional<std::uint64_t> foreground_window() = 0;
    virtual void activate_window(std::uint64_t id) = 0;
    virtual void move_window(Window& window, int x, int y) = 0;
    virtual std::optional<bool> is_focused(Window& window) = 0;
    // Gives the keyboard to a window that is being shown, once the window system has mapped it.
    virtual void focus_when_shown(Window& window) = 0;
};

// The web-view hardening that every window of the program is built through; start-up installs
// it in the managed state.
struct WindowHardening {
    std::function<WindowConfig(WindowConfig)> apply;
};

// Where the window goes: centred across the pointer's monitor (the primary one when the pointer
// is on none) at a fifth of its height, 640 logical pixels wide. None when there is no monitor.
std::optional<ScreenPoint> vedud_position(std::optional<ScreenPoint> pointer,
                                          const std::vector<MonitorArea>& monitors);

WindowConfig vedud_window_config();

// Open or raise the quick-note window (main thread).
void open_vedud_window(AppHandle& app, IpcGate& gate = ipc_gate());
void place_vedud_window(AppHandle& app, Window& window, IpcGate& gate = ipc_gate());
std::shared_ptr<Window> visible_vedud_window(AppHandle& app);
void dismiss_vedud_window(AppHandle& app, bool reveal);

void vedud_dismiss(AppHandle& app, Invoke& invoke);

}  // namespace tessellarium

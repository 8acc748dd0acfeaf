/*
 * Opens, places and dismisses the "vedud" window, which is built once and afterwards hidden and
 * shown again. Opening records the active window, finds or builds this one, then places, shows and
 * focuses it and tells both web views; dismissing hides it and either reveals the main window or
 * gives the focus back to the recorded one. The record is shared by these calls under a mutex. A
 * held gate stops an opening at its start and again after the window is shown.
 */
#include "vedud/vedud_window.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "capture_block/capture_block.h"
#include "framework/arguments.h"
#include "lib/main_show.h"

namespace tessellarium {

namespace {

// Guards foreground_record, which opening writes and dismissing takes.
std::mutex foreground_mutex;
std::optional<std::uint64_t> foreground_record;

// Physical pixels for 640 logical ones: a scale of 1.5 gives 960. Converting a NaN or out-of-range
// double to an integer is undefined in C++, so NaN becomes 0 and large values are clamped first.
std::int32_t scaled_width(double scale) {
    double width = scale * 640.0;
    if (std::isnan(width))
        return 0;
    width = std::trunc(width);
    if (width >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (width <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(width);
}

// The right and bottom edges are excluded, so a point on the border of two adjoining monitors
// belongs to one of them.
bool contains(const MonitorArea& monitor, ScreenPoint point) {
    return point.x >= monitor.x && point.x < monitor.x + monitor.width && point.y >= monitor.y &&
           point.y < monitor.y + monitor.height;
}

std::shared_ptr<VedudPlatform> platform_of(AppHandle& app) {
    return app.managed().get<VedudPlatform>();
}

}  // namespace

std::optional<ScreenPoint> vedud_position(std::optional<ScreenPoint> pointer,
                                          const std::vector<MonitorArea>& monitors) {
    const MonitorArea* chosen = nullptr;
    if (pointer) {
        for (const auto& monitor : monitors) {
            if (contains(monitor, *pointer)) {
                chosen = &monitor;
                break;
            }
        }
    }
    // The monitor that holds the origin stands in as the primary one.
    if (!chosen) {
        for (const auto& monitor : monitors) {
            if (contains(monitor, {0, 0})) {
                chosen = &monitor;
                break;
            }
        }
    }
    if (!chosen)
        return std::nullopt;
    // 32-bit wrapping arithmetic, as the window system's coordinates are.
    auto width = static_cast<std::int64_t>(scaled_width(chosen->scale));
    // On a 1920 by 1080 monitor at the origin with scale 1 this gives x = (1920 - 640) / 2 = 640
    // and y = 1080 / 5 = 216. A monitor narrower than the window gives an x left of its edge.
    auto x = static_cast<std::int32_t>(chosen->x + (chosen->width - width) / 2);
    auto y = static_cast<std::int32_t>(chosen->y + chosen->height / 5);
    return ScreenPoint{x, y};
}

WindowConfig vedud_window_config() {
    WindowConfig config;
    // The lookups by name and the events sent to this window use the same label, so they must
    // change together.
    config.label = "vedud";
    config.url = "index.html?vedud-window=1";
    config.title = "Vedud";
    config.width = 640;
    config.height = 420;
    config.resizable = false;
    config.minimizable = false;
    config.maximizable = false;
    // Built hidden: place_vedud_window shows it once its position and content protection are set.
    config.visible = false;
    config.decorations = false;
    config.always_on_top = true;
    config.skip_taskbar = true;
    config.focus = true;
    return config;
}

void open_vedud_window(AppHandle& app, IpcGate& gate) {
    if (gate.held())
        return;
    auto platform = platform_of(app);
    {
        std::lock_guard lock(foreground_mutex);
        // Read before this window takes the focus, or the record would name this window. Without a
        // platform an older record is cleared.
        foreground_record = platform ? platform->foreground_window() : std::nullopt;
    }
    if (auto existing = app.window("vedud")) {
        place_vedud_window(app, *existing, gate);
        return;
    }
    // Windows are built on the main thread here; the caller is already on it.
    WindowConfig config = vedud_window_config();
    if (auto hardening = app.managed().get<WindowHardening>(); hardening && hardening->apply)
        config = hardening->apply(std::move(config));
    auto created = app.create_window(config);
    if (!created) {
        std::fprintf(stderr, "could not open the Vedud window: %s\n", created.error().c_str());
        return;
    }
    place_vedud_window(app, **created, gate);
}

void place_vedud_window(AppHandle& app, Window& window, IpcGate& gate) {
    if (gate.held())
        return;
    auto platform = platform_of(app);
    if (platform) {
        if (auto position = vedud_position(platform->pointer(), platform->monitors()))
            platform->move_window(window, position->x, position->y);
    }
    // Set before show, so the window does not appear first without the protection the flag asks
    // for.
    window.set_content_protected(capture_block_flag().load());
    window.show();
    window.set_focus();
    if (platform)
        platform->focus_when_shown(window);
    // The gate may have been taken since the first check; the window is then hidden again and
    // neither event is sent.
    if (gate.held()) {
        window.hide();
        return;
    }
    app.events().emit_to("main", "zq-vedud-open", nullptr);
    app.events().emit_to("vedud", "zq-vedud-shown", nullptr);
}

std::shared_ptr<Window> visible_vedud_window(AppHandle& app) {
    auto window = app.window("vedud");
    // A visibility query that gives no answer counts as hidden.
    if (!window || !window->is_visible().value_or(false))
        return nullptr;
    return window;
}

void dismiss_vedud_window(AppHandle& app, bool reveal) {
    auto window = visible_vedud_window(app);
    if (!window)
        return;
    window->hide();
    app.events().emit_to("vedud", "zq-vedud-hidden", nullptr);
    app.events().emit_to("main", "zq-vedud-close", nullptr);
    // Returns before the record is taken, so it stays until the next opening overwrites it.
    if (reveal) {
        show_main_window(app, ShowReason::reveal, false);
        return;
    }
    std::optional<std::uint64_t> previous;
    {
        std::lock_guard lock(foreground_mutex);
        // Taking the record also clears it, so one opening leads to at most one activation. The
        // lock is released before the platform is called.
        previous = std::exchange(foreground_record, std::nullopt);
    }
    if (previous) {
        if (auto platform = platform_of(app))
            platform->activate_window(*previous);
    }
}

void vedud_dismiss(AppHandle& app, Invoke& invoke) {
    auto reveal = read_argument<bool>(invoke, "reveal");
    if (!reveal) {
        invoke.resolver.reject(reveal.error());
        return;
    }
    dismiss_vedud_window(app, *reveal);
    // Answers null also when no window was visible and nothing was done.
    invoke.resolver.resolve(nullptr);
}

}  // namespace tessellarium

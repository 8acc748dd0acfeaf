/*
 * Answers commands from the page about windows, web views and pictures, using GTK, GDK, WebKit and
 * gdk-pixbuf. Each plugin fills its command table in its constructor. A handler typically finds
 * the target window, checks its arguments, acts, and answers through `invoke.resolver`; a helper
 * that refuses has already sent the answer, so the handler must then just return. GTK works in
 * logical pixels, so window and monitor geometry is multiplied by the scale factor on the way out
 * and physical input is divided by it on the way in. Decoded pictures go into the shared
 * `ResourceTable`, and the page refers to them by the id it gets back.
 */
#include "framework/gtk/gtk_plugins.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"
#include "framework/denied_paths.h"
#include "framework/developer_tools.h"
#include "framework/gtk/web_view_window.h"
#include "framework/resources.h"

namespace tessellarium {

namespace {

// Turns a failed argument read into the command's answer. On true the rejection is already sent,
// so the caller must return without touching the resolver or dereferencing `result`; on false the
// result holds a value.
template <class T>
bool rejected(const Invoke& invoke, const Result<T>& result) {
    if (result)
        return false;
    invoke.resolver.reject(result.error());
    return true;
}

// The window a window or web-view command acts on: the `label` argument, else the caller's own.
std::shared_ptr<GtkWebViewWindow> target_window(AppHandle& app, Invoke& invoke) {
    // A missing `label` is no failure: the name then falls back to the window the call came from.
    // Only a label that cannot be read as a string is rejected here.
    auto label = read_optional_argument<std::string>(invoke, "label");
    if (rejected(invoke, label))
        return nullptr;
    std::string name = label->value_or(invoke.window_label);
    auto window = std::dynamic_pointer_cast<GtkWebViewWindow>(app.window(name));
    // The cast gives null both for an unknown label and for a window of another class. A window
    // object can outlast its widget, so `alive` is tested before a caller uses the GTK pointers. A
    // null return means the rejection has been sent.
    if (!window || !window->alive) {
        invoke.resolver.reject("window not found: " + name);
        return nullptr;
    }
    return window;
}

// GTK 3 scale factors are whole numbers, so multiplying a logical length by this stays exact in
// int.
int scale_of(GtkWebViewWindow& window) {
    return gtk_widget_get_scale_factor(window.window);
}

nlohmann::json physical_position(int x, int y) {
    return {{"x", x}, {"y", y}};
}

nlohmann::json physical_size(int width, int height) {
    return {{"width", width}, {"height", height}};
}

// Describes a monitor in physical pixels, or gives JSON null for no monitor, which callers rely on
// instead of checking first. GDK reports logical geometry: a monitor of 1920 by 1080 at scale 2 is
// answered as 3840 by 2160. The work area is scaled the same way.
nlohmann::json monitor_json(GdkMonitor* monitor) {
    if (!monitor)
        return nullptr;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may know no model name. The null pointer must become JSON null explicitly, because
    // building a JSON string from a null `char*` is undefined.
    return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
            {"size", physical_size(geometry.width * scale, geometry.height * scale)},
            {"position", physical_position(geometry.x * scale, geometry.y * scale)},
            {"scaleFactor", scale},
            {"workArea",
             {{"position", physical_position(work.x * scale, work.y * scale)},
              {"size", physical_size(work.width * scale, work.height * scale)}}}};
}

// Position and size arguments arrive as {"Physical": {...}} or {"Logical": {...}}.
struct Pair {
    // Holds x or width; `second` holds y or height, depending on the keys given to `read_pair`.
    double first = 0;
    double second = 0;
    // True when the numbers are already in GTK's logical units and need no division by the scale
    // factor.
    bool logical = false;
};

// Reads the `value` argument as a tagged pair, with `first` and `second` naming the inner keys,
// such as "x" and "y". {"Logical": {"x": 10, "y": 20}} gives 10, 20 and `logical` set. Numbers are
// taken as doubles and not checked for range; `window_pixels` does that.
Result<Pair> read_pair(const Invoke& invoke, const char* first, const char* second) {
    auto value = read_argument<nlohmann::json>(invoke, "value");
    if (!value)
        return value.failure();
    // "Physical" is looked for first, so it wins if both tags are present. A tag whose content is
    // malformed ends the search: the other tag is not tried, and the argument error below is
    // returned.
    for (const char* kind : {"Physical", "Logical"}) {
        if (!value->is_object() || !value->contains(kind))
            continue;
        const auto& inner = (*value)[kind];
        if (!inner.is_object() || !inner.contains(first) || !inner.contains(second) ||
            !inner[first].is_number() || !inner[second].is_number())
            break;
        return Pair{inner[first].get<double>(), inner[second].get<double>(),
                    std::string(kind) == "Logical"};
    }
    return fail(
        argument_error(invoke.command, "value",
                       "expected {\"Physical\": {...}} or {\"Logical\": {...}} with numbers " +
                           std::string(first) + " and " + std::string(second)));
}

// The farthest window coordinate or size the window system takes (X11 keeps them in 16 bits).
constexpr double farthest_window_pixel = 32767;

// A position or size from the page in the window system's units, clamped before the cast: a double
// beyond the range of int turns into an undefined value, not into a far edge.
int window_pixels(double value, double scale) {
    // With physical input the scale is the window's factor, with logical input 1. A physical 801
    // at scale 2 becomes 400.5, and the cast below drops the fraction to give 400.
    double pixels = value / scale;
    // NaN compares false with both bounds, so it would pass through `clamp` unchanged and reach
    // the cast. As 0 it is a valid position, while `set_size` refuses it as too small.
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, -farthest_window_pixel, farthest_window_pixel));
}

// The commands on top-level windows. Simple reads and changes go through the `query` and `action`
// helpers; commands with arguments of their own, or without a target window, are registered
// directly.
class WindowPlugin : public CommandPlugin {
public:
    WindowPlugin() : CommandPlugin("window") {
        using W = GtkWebViewWindow;
        // Commands that read one fact of the target window.
        auto query = [this](const char* name, std::function<nlohmann::json(W&)> read) {
            // `read` is captured by value because the handler is called long after the
            // constructor's locals are gone. If no window is found, `target_window` has already
            // answered and nothing more may be sent.
            command(name, [read](AppHandle& app, Invoke& invoke) {
                if (auto window = target_window(app, invoke))
                    invoke.resolver.resolve(read(*window));
            });
        };
        // Commands that change the target window and answer null.
        auto action = [this](const char* name, std::function<void(W&)> act) {
            command(name, [act](AppHandle& app, Invoke& invoke) {
                // The shared pointer keeps the window object in existence until the answer is
                // sent, even if `act` starts closing it. Null is answered whenever `act` returns,
                // including when it chose to do nothing.
                if (auto window = target_window(app, invoke)) {
                    act(*window);
                    invoke.resolver.resolve(nullptr);
                }
            });
        };

        // GTK returns `gboolean`, which is an int. Without the cast to bool the page would receive
        // 1 or 0 instead of true or false; the same holds for the other casts below.
        query("is_visible", [](W& w) { return bool(gtk_widget_get_visible(w.window)); });
        query("is_focused", [](W& w) { return bool(gtk_window_is_active(GTK_WINDOW(w.window))); });
        // Read from a field of the window object, like `fullscreen` and `always_on_top` below, not
        // asked of GTK. The answer is therefore as current as whatever last wrote the field.
        query("is_minimized", [](W& w) { return w.minimized; });
        query("is_maximized",
              [](W& w) { return bool(gtk_window_is_maximized(GTK_WINDOW(w.window))); });
        query("is_fullscreen", [](W& w) { return w.fullscreen; });
        query("is_resizable",
              [](W& w) { return bool(gtk_window_get_resizable(GTK_WINDOW(w.window))); });
        query("is_decorated",
              [](W& w) { return bool(gtk_window_get_decorated(GTK_WINDOW(w.window))); });
        query("is_closable",
              [](W& w) { return bool(gtk_window_get_deletable(GTK_WINDOW(w.window))); });
        // Combines two configuration flags: a window configured as maximizable but not resizable
        // answers false. Unlike `is_resizable`, this does not ask the live GTK window.
        query("is_maximizable",
              [](W& w) { return w.config().maximizable && w.config().resizable; });
        query("is_minimizable", [](W& w) { return w.config().minimizable; });
        query("is_enabled", [](W& w) { return bool(gtk_widget_is_sensitive(w.window)); });
        query("is_always_on_top", [](W& w) { return w.always_on_top; });
        // An untitled window has a null title in GTK, which must not reach the `std::string`
        // constructor; the page gets an empty string.
        query("title", [](W& w) {
            const char* title = gtk_window_get_title(GTK_WINDOW(w.window));
            return std::string(title ? title : "");
        });
        query("scale_factor", [](W& w) { return scale_of(w); });
        // The preference belongs to the GTK settings of the whole process, so every window gets
        // the same answer. The target is still looked up, so an unknown label is rejected here
        // too.
        query("theme", [](W&) {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                         nullptr);
            return std::string(dark ? "dark" : "light");
        });
        // Measures the web view, not the window, so the size excludes anything GTK draws around
        // the page. A view allocated 800 by 600 at scale 2 is answered as 1600 by 1200.
        query("inner_size", [](W& w) {
            int scale = scale_of(w);
            return physical_size(gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale,
                                 gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale);
        });
        query("outer_size", [](W& w) {
            int scale = scale_of(w);
            GdkWindow* gdk = gtk_widget_get_window(w.window);
            // Before the widget is realized there is no GDK window and so no frame to measure.
            // GTK's own idea of the window size is the closest value then, without the window
            // manager's decorations.
            if (!gdk) {
                int width, height;
                gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
                return physical_size(width * scale, height * scale);
            }
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return physical_size(frame.width * scale, frame.height * scale);
        });
        query("inner_position", [](W& w) {
            int scale = scale_of(w);
            // The zeros are the answer for a window that is not yet realized, since
            // `gdk_window_get_origin` is then not called.
            int x = 0, y = 0;
            if (GdkWindow* gdk = gtk_widget_get_window(w.window))
                gdk_window_get_origin(gdk, &x, &y);
            return physical_position(x * scale, y * scale);
        });
        query("outer_position", [](W& w) {
            int scale = scale_of(w);
            int x, y;
            gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            return physical_position(x * scale, y * scale);
        });
        query("current_monitor", [](W& w) {
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkWindow* gdk = gtk_widget_get_window(w.window);
            // An unrealized window is on no monitor yet, so the primary one stands in. That may be
            // null as well, and the page then receives null.
            return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk)
                                    : gdk_display_get_primary_monitor(display));
        });
        command("primary_monitor", [](AppHandle&, Invoke& invoke) {
            GdkDisplay* display = gdk_display_get_default();
            GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
            // GDK gives no primary monitor when none is configured. The first monitor is then
            // used, and null is answered only if the display has none.
            if (!monitor && gdk_display_get_n_monitors(display) > 0)
                monitor = gdk_display_get_monitor(display, 0);
            invoke.resolver.resolve(monitor_json(monitor));
        });
        command("available_monitors", [](AppHandle&, Invoke& invoke) {
            GdkDisplay* display = gdk_display_get_default();
            nlohmann::json monitors = nlohmann::json::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            invoke.resolver.resolve(monitors);
        });
        // Finds the monitor under a point given in physical pixels, the same units `monitor_json`
        // reports. The first match in GDK's order wins, so mirrored monitors give the earlier one;
        // a point outside all of them is answered with null, not an error.
        command("monitor_from_point", [](AppHandle&, Invoke& invoke) {
            auto x = read_argument<double>(invoke, "x");
            if (rejected(invoke, x))
                return;
            auto y = read_argument<double>(invoke, "y");
            if (rejected(invoke, y))
                return;
            GdkDisplay* display = gdk_display_get_default();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                GdkMonitor* monitor = gdk_display_get_monitor(display, i);
                int scale = gdk_monitor_get_scale_factor(monitor);
                GdkRectangle area;
                gdk_monitor_get_geometry(monitor, &area);
                // The right and bottom edges are excluded, so adjoining monitors do not both claim
                // a border pixel. A monitor at x 0, 1920 wide at scale 1, covers 0 to 1919; x 1920
                // belongs to its right-hand neighbour.
                if (*x >= area.x * scale && *x < (area.x + area.width) * scale &&
                    *y >= area.y * scale && *y < (area.y + area.height) * scale) {
                    invoke.resolver.resolve(monitor_json(monitor));
                    return;
                }
            }
            invoke.resolver.resolve(nullptr);
        });
        command("cursor_position", [](AppHandle&, Invoke& invoke) {
            GdkDisplay* display = gdk_display_get_default();
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            if (!pointer) {
                invoke.resolver.reject("no pointer device");
                return;
            }
            int x, y;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            invoke.resolver.resolve(physical_position(x, y));
        });
        command("get_all_windows", [](AppHandle& app, Invoke& invoke) {
            invoke.resolver.resolve(app.window_labels());
        });

        action("close", [](W& w) { gtk_window_close(GTK_WINDOW(w.window)); });
        action("maximize", [](W& w) { gtk_window_maximize(GTK_WINDOW(w.window)); });
        action("unmaximize", [](W& w) { gtk_window_unmaximize(GTK_WINDOW(w.window)); });
        // A window that cannot be resized is left as it is, but the page still gets null, as
        // `action` answers after any return. The choice between the two calls rests on GTK's
        // current state, not on a flag kept here.
        action("internal_toggle_maximize", [](W& w) {
            if (!gtk_window_get_resizable(GTK_WINDOW(w.window)))
                return;
            if (gtk_window_is_maximized(GTK_WINDOW(w.window)))
                gtk_window_unmaximize(GTK_WINDOW(w.window));
            else
                gtk_window_maximize(GTK_WINDOW(w.window));
        });
        action("start_dragging", [](W& w) {
            GdkDisplay* display = gtk_widget_get_display(w.window);
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            // Without a pointer there is nothing to drag with. The command then does nothing and
            // is still answered with null rather than an error.
            if (!pointer)
                return;
            int x, y;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            // The window manager takes over the move from here, starting at the pointer's root
            // coordinates. The 1 is the primary mouse button, the one whose release ends the drag.
            gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
        });
        // Registered directly because `action` passes on no arguments and cannot reject. The
        // window is resolved before `value` is read, so with both wrong the page hears about the
        // window.
        command("set_fullscreen", [](AppHandle& app, Invoke& invoke) {
            auto window = target_window(app, invoke);
            if (!window)
                return;
            auto value = read_argument<bool>(invoke, "value");
            if (rejected(invoke, value))
                return;
            if (*value)
                gtk_window_fullscreen(GTK_WINDOW(window->window));
            else
                gtk_window_unfullscreen(GTK_WINDOW(window->window));
            invoke.resolver.resolve(nullptr);
        });
        command("set_position", [](AppHandle& app, Invoke& invoke) {
            auto window = target_window(app, invoke);
            if (!window)
                return;
            auto value = read_pair(invoke, "x", "y");
            if (rejected(invoke, value))
                return;
            // `gtk_window_move` takes logical pixels. Physical input is divided by the window's
            // factor, so x 300 at scale 2 moves to 150; logical input passes with a divisor of 1.
            double scale = value->logical ? 1.0 : scale_of(*window);
            gtk_window_move(GTK_WINDOW(window->window), window_pixels(value->first, scale),
                            window_pixels(value->second, scale));
            invoke.resolver.resolve(nullptr);
        });
        command("set_size", [](AppHandle& app, Invoke& invoke) {
            auto window = target_window(app, invoke);
            if (!window)
                return;
            auto value = read_pair(invoke, "width", "height");
            if (rejected(invoke, value))
                return;
            double scale = value->logical ? 1.0 : scale_of(*window);
            int width = window_pixels(value->first, scale),
                height = window_pixels(value->second, scale);
            // Tested after the conversion, since that is the size GTK would get: a physical width
            // of 1 at scale 2 becomes 0 and is refused. `gtk_window_resize` accepts only positive
            // sizes, so this must come before the call.
            if (width < 1 || height < 1) {
                invoke.resolver.reject("a window size must be at least 1 by 1");
                return;
            }
            gtk_window_resize(GTK_WINDOW(window->window), width, height);
            invoke.resolver.resolve(nullptr);
        });
        // Android activities and iPadOS scenes have no counterpart on a desktop.
        for (const char* name : {"activity_name", "scene_identifier"}) {
            command(name, [](AppHandle&, Invoke& invoke) {
                invoke.resolver.reject("not supported on this platform");
            });
        }
    }
};

// The commands on the web view inside a window. They use the same `target_window` lookup, so a web
// view is addressed by its window's label.
class WebviewPlugin : public CommandPlugin {
public:
    WebviewPlugin() : CommandPlugin("webview") {
        command("get_all_webviews", [](AppHandle& app, Invoke& invoke) {
            nlohmann::json views = nlohmann::json::array();
            // A window holds one web view that shares its label, so both fields carry the same
            // name.
            for (const auto& label : app.window_labels())
                views.push_back({{"label", label}, {"windowLabel", label}});
            invoke.resolver.resolve(views);
        });
        // The allocation is relative to the widget's parent GDK window, not to the screen, so this
        // is the view's place inside its window; `inner_position` gives screen coordinates.
        command("webview_position", [](AppHandle& app, Invoke& invoke) {
            if (auto window = target_window(app, invoke)) {
                GtkAllocation allocation;
                gtk_widget_get_allocation(GTK_WIDGET(window->view), &allocation);
                int scale = scale_of(*window);
                invoke.resolver.resolve(
                    physical_position(allocation.x * scale, allocation.y * scale));
            }
        });
        command("webview_size", [](AppHandle& app, Invoke& invoke) {
            if (auto window = target_window(app, invoke)) {
                int scale = scale_of(*window);
                invoke.resolver.resolve(physical_size(
                    gtk_widget_get_allocated_width(GTK_WIDGET(window->view)) * scale,
                    gtk_widget_get_allocated_height(GTK_WIDGET(window->view)) * scale));
            }
        });
        command("set_webview_zoom", [](AppHandle& app, Invoke& invoke) {
            auto window = target_window(app, invoke);
            if (!window)
                return;
            auto value = read_argument<double>(invoke, "value");
            if (rejected(invoke, value))
                return;
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // factors; `*value <= 0` would let NaN through. There is no upper bound.
            if (!(*value > 0)) {
                invoke.resolver.reject("the zoom factor must be above 0");
                return;
            }
            webkit_web_view_set_zoom_level(window->view, *value);
            invoke.resolver.resolve(nullptr);
        });
        command("internal_toggle_devtools", [](AppHandle& app, Invoke& invoke) {
            auto window = target_window(app, invoke);
            if (!window)
                return;
            // Both conditions must hold: the build-level switch and the developer extras setting
            // of this particular view. Testing here gives the page an error instead of a silent
            // null.
            if (!developer_tools_enabled(true) || !webkit_settings_get_enable_developer_extras(
                                                      webkit_web_view_get_settings(window->view))) {
                invoke.resolver.reject("developer tools are off in this build");
                return;
            }
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
            // The inspector's own web view serves as the sign that it is open: with one present
            // the inspector is closed, without one it is shown.
            if (webkit_web_inspector_get_web_view(inspector))
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
            invoke.resolver.resolve(nullptr);
        });
    }
};

// Copies a pixbuf into tightly packed RGBA rows. The caller keeps its reference to `source`, and
// the returned image shares no memory with it.
std::shared_ptr<Image> image_from_pixbuf(GdkPixbuf* source) {
    // Both branches yield a reference owned here, a new one to the same pixbuf or a fresh copy
    // with an opaque alpha channel, so the single unref at the end fits either case.
    GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(source)
                            ? GDK_PIXBUF(g_object_ref(source))
                            : gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
    auto image = std::make_shared<Image>();
    image->width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image->height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image->rgba.reserve(std::size_t(image->width) * image->height * 4);
    for (std::uint32_t row = 0; row < image->height; ++row) {
        // Rows in a pixbuf may be padded, so they are found by stride but copied by width. For 3
        // pixels and a stride of 16, row 1 starts at byte 16 and only 12 bytes are taken; copying
        // the buffer whole would skew the picture.
        const guchar* line = pixels + std::size_t(row) * stride;
        image->rgba.insert(image->rgba.end(), line, line + std::size_t(image->width) * 4);
    }
    g_object_unref(pixbuf);
    return image;
}

// Takes the bytes from a raw request body if there is one, ignoring `key`. Otherwise `key` names
// an argument holding the bytes as a list.
Result<std::vector<std::uint8_t>> read_bytes_argument(const Invoke& invoke, const char* key) {
    if (const auto* bytes = invoke.bytes_payload())
        return *bytes;
    return read_argument<std::vector<std::uint8_t>>(invoke, key);
}

// Decodes a picture in any format the installed loaders know; the loader's message on failure.
Result<std::shared_ptr<Image>> decode_picture(const std::vector<std::uint8_t>& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // Closing is part of decoding: it tells the loader that no more data follows, and cut-off
    // files are reported there. It is attempted only after a successful write, so `error` is set
    // at most once.
    bool loaded = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
    // The pixbuf belongs to the loader, so its pixels must be copied before the loader is released
    // below. It can be null without an error being set, hence the fallback message.
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string message = error ? error->message : "unknown format";
        if (error)
            g_error_free(error);
        if (!loaded)
            gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return fail(message);
    }
    auto image = image_from_pixbuf(pixbuf);
    g_object_unref(loader);
    return image;
}

// A picture file is the user's own icon or photograph; beyond this it is no picture to decode.
constexpr off_t largest_picture_file = 64 << 20;

// The one answer of `from_path` to every failure, so that it tells nobody whether a file exists,
// is a folder or a pipe, is denied, or is no picture.
constexpr const char* unreadable_picture = "could not read the picture";

// The bytes of the regular file at `path` when the deny rule allows it and it is no larger than
// `largest_picture_file`. Opened without following a link at its name and without waiting, so a
// pipe or a device cannot hold the worker; checked again where the opened file really is.
std::optional<std::vector<std::uint8_t>> read_picture_file(const std::filesystem::path& path,
                                                           const DeniedPaths* deny) {
    // Refuses when the deny rule is absent or empty, so a missing setup blocks reading instead of
    // opening everything. Relative paths are refused because their meaning depends on the working
    // directory. A denied path is never opened.
    if (!deny || !deny->denied || !path.is_absolute() || deny->denied(path))
        return std::nullopt;
    int descriptor =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    // Closes the descriptor on every return from here on, including the early ones.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat info {};
    // Asked of the open descriptor, not the path, so the answer concerns the very file that will
    // be read even if the name is replaced meanwhile. A file of exactly 64 MiB still passes.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > largest_picture_file)
        return std::nullopt;
    std::error_code error;
    // `O_NOFOLLOW` covers only the last part of the path; a folder earlier in it may still be a
    // link. The kernel's entry for the descriptor names the place actually reached, and the deny
    // rule is applied to that before any byte is read.
    auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
    if (error || deny->denied(real))
        return std::nullopt;
    // The buffer is fixed at the size just checked, so a file that grows during the read cannot
    // exceed the limit; the added bytes are left out.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may deliver fewer bytes than asked for, so reading continues at `done`. An
        // interrupted call is repeated, while any other error discards what was read.
        ssize_t count = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;  // the file shrank while it was read
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

// `from_path` on the blocking pool: the file is read and decoded off the main thread.
Task<void> picture_from_path(AppHandle& app, Invoke invoke, std::string path) {
    // `invoke` and `path` are taken by value so that they live in the coroutine frame while it is
    // suspended. The job's references to `path` and `deny` stay valid for the same reason, as the
    // frame waits for the job to finish.
    auto deny = app.managed().get<DeniedPaths>();
    // A named job: GCC 12 destroys a lambda temporary inside co_await twice.
    auto job = [&path, &deny]() -> std::shared_ptr<Image> {
        auto bytes = read_picture_file(path, deny.get());
        if (!bytes)
            return nullptr;
        auto image = decode_picture(*bytes);
        // The decoder's message is dropped on purpose: null stands for every failure, so the
        // caller cannot tell an unreadable file from one that is no picture.
        return image ? *image : nullptr;
    };
    auto done = co_await app.runtime().blocking(std::move(job));
    // The first test catches a job that failed to run, the second one that ran and found no
    // picture. Both get the same fixed message.
    if (!done || !*done) {
        invoke.resolver.reject(unreadable_picture);
        co_return;
    }
    invoke.resolver.resolve(app.managed().get<ResourceTable>()->add(*done));
}

// The commands on pictures. `new`, `from_bytes` and `from_path` store an `Image` and answer with
// its resource id; `rgba` and `size` take that id as `rid`.
class ImagePlugin : public CommandPlugin {
public:
    ImagePlugin() : CommandPlugin("image") {
        command("new", [](AppHandle& app, Invoke& invoke) {
            auto rgba = read_argument<std::vector<std::uint8_t>>(invoke, "rgba");
            if (rejected(invoke, rgba))
                return;
            auto width = read_argument<std::uint32_t>(invoke, "width");
            if (rejected(invoke, width))
                return;
            auto height = read_argument<std::uint32_t>(invoke, "height");
            if (rejected(invoke, height))
                return;
            // Four bytes per pixel with no row padding: a picture of 2 by 3 needs exactly 24
            // bytes. `rgba` is moved from only after this check has passed.
            if (rgba->size() != std::uint64_t(*width) * *height * 4) {
                invoke.resolver.reject("the pixel data does not match a width of " +
                                       std::to_string(*width) + " and a height of " +
                                       std::to_string(*height));
                return;
            }
            auto image = std::make_shared<Image>(Image{std::move(*rgba), *width, *height});
            invoke.resolver.resolve(app.managed().get<ResourceTable>()->add(image));
        });
        command("from_bytes", [](AppHandle& app, Invoke& invoke) {
            auto bytes = read_bytes_argument(invoke, "bytes");
            if (rejected(invoke, bytes))
                return;
            // Decoding happens inside the handler here, unlike in `from_path`. The decoder's
            // message is passed on, as it describes only bytes the caller itself supplied.
            auto image = decode_picture(*bytes);
            if (!image) {
                invoke.resolver.reject("could not decode the picture: " + image.error());
                return;
            }
            invoke.resolver.resolve(app.managed().get<ResourceTable>()->add(*image));
        });
        // A path from the page reaches only what the deny rule allows, and its answer is the
        // same for every failure.
        command("from_path", [](AppHandle& app, Invoke& invoke) {
            auto path = read_argument<std::string>(invoke, "path");
            if (rejected(invoke, path))
                return;
            // `invoke` is moved into the coroutine, which answers later, so this handler must not
            // use it after this line. Only a missing or mistyped `path` is reported separately,
            // before any file is looked at.
            app.runtime().spawn(picture_from_path(app, std::move(invoke), std::move(*path)));
        });
        command("rgba", [](AppHandle& app, Invoke& invoke) {
            auto rid = read_argument<std::uint32_t>(invoke, "rid");
            if (rejected(invoke, rid))
                return;
            auto image = app.managed().get<ResourceTable>()->get<Image>(*rid);
            if (!image) {
                invoke.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
                return;
            }
            // Sent as raw bytes, not as a JSON list of numbers. The dimensions are not included,
            // so the page asks for them with `size`.
            invoke.resolver.resolve_bytes(image->rgba);
        });
        command("size", [](AppHandle& app, Invoke& invoke) {
            auto rid = read_argument<std::uint32_t>(invoke, "rid");
            if (rejected(invoke, rid))
                return;
            auto image = app.managed().get<ResourceTable>()->get<Image>(*rid);
            if (!image) {
                invoke.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
                return;
            }
            invoke.resolver.resolve({{"width", image->width}, {"height", image->height}});
        });
    }
};

}  // namespace

// The plugin classes are local to this source file, so these factories are how other code obtains
// them. The caller owns the result and can pass it to `ApplicationBuilder::plugin`.
std::unique_ptr<Plugin> make_window_plugin() {
    return std::make_unique<WindowPlugin>();
}
std::unique_ptr<Plugin> make_webview_plugin() {
    return std::make_unique<WebviewPlugin>();
}
std::unique_ptr<Plugin> make_image_plugin() {
    return std::make_unique<ImagePlugin>();
}

}  // namespace tessellarium

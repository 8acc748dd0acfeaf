/*
 * Reads the pointer, the monitors and the active window of a Linux desktop, and moves or focuses
 * windows, through GDK, GTK and raw Xlib. Positions go out in device pixels, which are application
 * pixels times the scale factor, and move_window divides by the scale on the way back. The active
 * window is read and changed through the root window's _NET_ACTIVE_WINDOW, so those two calls give
 * none or do nothing when GDK does not run on X11. The object keeps no state; each call asks the
 * default display again.
 */
#include "desktop_linux/linux_desktop.h"
#include "framework/gtk/web_view_window.h"

// Xlib's macros (Status, None, ...) come after every header of ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <cmath>

namespace tessellarium {

namespace {

GtkWindow* gtk_window_of(Window& window) {
    // A window of another class gives null here, which callers answer with none or by doing
    // nothing.
    auto* native = dynamic_cast<GtkWebViewWindow*>(&window);
    return native ? native->gtk_window() : nullptr;
}

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    // The backend is tested first because the Xlib handle below exists only for an X11 display.
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

class LinuxVedudPlatform final : public VedudPlatform {
public:
    std::optional<ScreenPoint> pointer() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return std::nullopt;
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!device)
            return std::nullopt;
        int x = 0;
        int y = 0;
        gdk_device_get_position(device, nullptr, &x, &y);
        // GDK reports application pixels; the monitor under them tells the scale.
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
        return ScreenPoint{x * scale, y * scale};
    }

    std::vector<MonitorArea> monitors() override {
        std::vector<MonitorArea> areas;
        GdkDisplay* display = gdk_display_get_default();
        if (!display)
            return areas;
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            GdkRectangle geometry;
            gdk_monitor_get_geometry(monitor, &geometry);
            int scale = gdk_monitor_get_scale_factor(monitor);
            // Origin and size both take the monitor's own factor: 1920x1080 at x 1920 with scale 2
            // becomes 3840x2160 at x 3840.
            areas.push_back({geometry.x * scale, geometry.y * scale, geometry.width * scale,
                             geometry.height * scale, static_cast<double>(scale)});
        }
        return areas;
    }

    std::optional<std::uint64_t> foreground_window() override {
        Display* display = x_display();
        if (!display)
            return std::nullopt;
        // True means look up without creating: if no client has ever interned the name, there is
        // no such property to read.
        Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
        if (active == None)
            return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Reads one 32-bit item from offset 0 and leaves the property in place. A property of
        // another type comes back with a count of 0 and fails the test below.
        int status = XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &remaining, &data);
        std::optional<std::uint64_t> window;
        if (status == Success && data && count == 1 && format == 32) {
            // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, so the cast
            // must not be to a 32-bit type. An id of 0 means that no window is active.
            auto id = *reinterpret_cast<unsigned long*>(data);
            if (id != 0)
                window = id;
        }
        if (data)
            XFree(data);
        return window;
    }

    void activate_window(std::uint64_t id) override {
        Display* display = x_display();
        if (!display)
            return;
        Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        // The leading :: picks Xlib's Window id type over the framework's Window class.
        event.xclient.window = static_cast<::Window>(id);
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: the window manager does not second-guess it
        event.xclient.data.l[1] = CurrentTime;
        // The message goes to the root window with the substructure masks because that is where a
        // window manager listens for such requests.
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // XSendEvent only queues the request; without the flush it could stay in the client's
        // buffer.
        XFlush(display);
    }

    void move_window(Window& window, int x, int y) override {
        GtkWindow* native = gtk_window_of(window);
        if (!native)
            return;
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(native));
        if (scale < 1)
            scale = 1;
        // GTK moves in application pixels, and the integer division drops the remainder: x 601 at
        // scale 2 becomes 300.
        gtk_window_move(native, x / scale, y / scale);
    }

    std::optional<bool> is_focused(Window& window) override {
        GtkWindow* native = gtk_window_of(window);
        if (!native)
            return std::nullopt;
        return gtk_window_is_active(native) != FALSE;
    }

    void focus_when_shown(Window& window) override {
        GtkWindow* native = gtk_window_of(window);
        if (!native)
            return;
        // Asking for the focus before the map lands is refused by the X server; without a
        // window manager nobody asks again, so the request follows the map.
        if (gtk_widget_get_mapped(GTK_WIDGET(native))) {
            focus_now(GTK_WIDGET(native));
            return;
        }
        g_signal_connect(native, "map-event",
                         G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                             // Makes the handler run once. The address of focus_now serves as the
                             // handler's data, so it can be found by that value; if two calls came
                             // before the map, the first handler to run removes both.
                             g_signal_handlers_disconnect_matched(
                                 widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                 reinterpret_cast<gpointer>(&focus_now));
                             focus_now(widget);
                             // FALSE lets the other map-event handlers run too.
                             return FALSE;
                         }),
                         reinterpret_cast<gpointer>(&focus_now));
    }

private:
    static void focus_now(GtkWidget* widget) {
        GdkWindow* native = gtk_widget_get_window(widget);
        if (!native)
            return;
        gdk_window_focus(native, gtk_get_current_event_time());
    }
};

}  // namespace

std::shared_ptr<VedudPlatform> make_linux_vedud_platform() {
    return std::make_shared<LinuxVedudPlatform>();
}

}  // namespace tessellarium

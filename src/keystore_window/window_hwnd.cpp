/*
 * Casts the window to its web-view kind at run time; a failed cast and a null gtk_window() end in
 * the same error.
 */
#include "keystore_window/window_hwnd.h"

#include "framework/gtk/web_view_window.h"

namespace tessellarium {

Result<GtkWindow*> window_hwnd(Window& window) {
    auto* web_view_window = dynamic_cast<GtkWebViewWindow*>(&window);
    GtkWindow* native = web_view_window ? web_view_window->gtk_window() : nullptr;
    if (!native)
        return fail("the window \"" + window.label() + "\" has no native window");
    return native;
}

}  // namespace tessellarium

#pragma once

#include <gtk/gtk.h>

#include "framework/result.h"
#include "framework/window.h"

namespace tessellarium {

// The native window of a web-view window: the GtkWindow that holds its web view, for native
// windows of our own that must sit over it (the own-storage secret prompt over "main", script
// dialogs, title-bar colours). Fails when the window has none: not a web-view window of this
// program, or already destroyed. Main thread only.
Result<GtkWindow*> window_hwnd(Window& window);

}  // namespace tessellarium

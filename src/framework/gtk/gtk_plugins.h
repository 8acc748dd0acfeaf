#pragma once

#include <memory>

#include "framework/plugin.h"

namespace tessellarium {

// The framework's own commands that act on windows, web views and pictures through GTK:
// "plugin:window|", "plugin:webview|" and "plugin:image|".
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_image_plugin();

}  // namespace tessellarium

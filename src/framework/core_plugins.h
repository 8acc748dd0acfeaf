#pragma once

#include <memory>

#include "framework/plugin.h"

namespace tessellarium {

inline constexpr std::string_view framework_version = "1.0.0";

// The framework's own commands that need no window system: "plugin:event|", "plugin:path|",
// "plugin:app|" and "plugin:resources|".
std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_resources_plugin();

}  // namespace tessellarium

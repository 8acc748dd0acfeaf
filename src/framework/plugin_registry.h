#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"

namespace tessellarium {

// The registered plugins in registration order; routes "plugin:<name>|<command>" keys.
class PluginRegistry {
public:
    void add(std::unique_ptr<Plugin> plugin);
    // Initialises every plugin in registration order; the first failure stops the build.
    Status initialize_all(AppHandle& app);
    // True when the key names a registered plugin's command; the plugin then owns the call.
    bool route(AppHandle& app, Invoke& invoke);
    std::vector<std::string> page_scripts() const;
    // Tell every plugin, in registration order.
    void window_created(AppHandle& app, Window& window);
    void window_event(AppHandle& app, Window& window, const WindowEvent& event);
    void run_event(AppHandle& app, RunEvent event);
    // Appends every plugin of `other`, in its order, leaving `other` empty.
    void take_all_from(PluginRegistry& other);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Splits "plugin:<name>|<command>"; false for any other form.
bool split_plugin_key(std::string_view key, std::string_view& plugin, std::string_view& command);

}  // namespace tessellarium

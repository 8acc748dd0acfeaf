/*
 * Keeps the plugins in one ordered list and passes build steps, calls and events on to them. Calls
 * go to a single plugin picked by name, while window and run events go to every plugin.
 */
#include "framework/plugin_registry.h"

namespace tessellarium {

// Writes the outputs only on success; both are views into the text behind `key` and must not
// outlive it. "plugin:resources|close" gives "resources" and "close".
bool split_plugin_key(std::string_view key, std::string_view& plugin, std::string_view& command) {
    constexpr std::string_view prefix = "plugin:";
    if (key.substr(0, prefix.size()) != prefix)
        return false;
    key.remove_prefix(prefix.size());
    // The first bar splits, so "plugin:a|b|c" has the command "b|c".
    auto bar = key.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size())
        return false;
    plugin = key.substr(0, bar);
    command = key.substr(bar + 1);
    return true;
}

void PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
}

// On a failure the plugins before it stay initialised and those after it are not reached.
Status PluginRegistry::initialize_all(AppHandle& app) {
    for (auto& plugin : plugins_) {
        auto status = plugin->initialize(app);
        if (!status)
            return fail("plugin " + std::string(plugin->name()) +
                        " failed to initialise: " + status.error());
    }
    return ok();
}

// The first plugin with the name decides, even when it answers false; a later one of the same name
// is not asked.
bool PluginRegistry::route(AppHandle& app, Invoke& invoke) {
    std::string_view plugin_name, command;
    if (!split_plugin_key(invoke.command, plugin_name, command))
        return false;
    for (auto& plugin : plugins_) {
        if (plugin->name() == plugin_name)
            return plugin->handle(app, command, invoke);
    }
    return false;
}

std::vector<std::string> PluginRegistry::page_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& plugin : plugins_) {
        auto script = plugin->page_script();
        if (!script.empty())
            scripts.push_back(std::move(script));
    }
    return scripts;
}

void PluginRegistry::window_created(AppHandle& app, Window& window) {
    for (auto& plugin : plugins_)
        plugin->window_created(app, window);
}

void PluginRegistry::window_event(AppHandle& app, Window& window, const WindowEvent& event) {
    for (auto& plugin : plugins_)
        plugin->window_event(app, window, event);
}

void PluginRegistry::run_event(AppHandle& app, RunEvent event) {
    for (auto& plugin : plugins_)
        plugin->run_event(app, event);
}

void PluginRegistry::take_all_from(PluginRegistry& other) {
    for (auto& plugin : other.plugins_)
        plugins_.push_back(std::move(plugin));
    // Removes the null pointers the moves left behind, which later loops over `other` would call
    // through.
    other.plugins_.clear();
}

}  // namespace tessellarium

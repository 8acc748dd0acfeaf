#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "framework/app_handle.h"
#include "framework/context_hooks.h"
#include "framework/handlers.h"
#include "gate/ipc_gate.h"
#include "updates/update_feed.h"

namespace tessellarium {

// What start-up takes from the application context and the web-view hardening.
struct HostContext {
    ContextHooks hooks;
    // Applies the web-view hardening to a window's settings before the window is built.
    std::function<WindowConfig(WindowConfig)> harden_window;
    // The updater's addresses and key from the configuration.
    UpdaterSettings updater;
    // The file scope the permissions attach to a command key for a window, as
    // {"allow": [{"path": ...}], "deny": [...]}; none when the admitted entry carries none or the
    // call is not admitted.
    std::function<std::optional<nlohmann::json>(std::string_view window, std::string_view command)>
        command_scope;
    // What the asset protocol never serves, granted or not (patterns with folder variables).
    std::vector<std::string> asset_scope_deny;
    // The configuration entries of the plugins, by plugin name.
    nlohmann::json plugin_settings = nlohmann::json::object();
};

// The process entry's one call; never returns.
[[noreturn]] void run(int argc, char** argv);

// The setup hook, on the main thread once the event loop is ready. An error ends the start.
Status setup_app(AppHandle& app, const HostContext& context,
                 std::chrono::milliseconds show_fallback_delay = std::chrono::seconds(5),
                 IpcGate& gate = ipc_gate());

// Sleeps, then asks for "main" to be shown (reason fallback). Runs on a plain thread of its own.
void show_fallback(AppHandle& app, std::chrono::milliseconds delay);

void on_main_page_load(AppHandle& app, const std::string& webview_label, PageLoadEvent event,
                       const std::string& url);

PermissionAnswer answer_permission_request(const std::string& webview_label, PermissionKind kind);

void on_run_event(AppHandle& app, RunEvent event);

}  // namespace tessellarium

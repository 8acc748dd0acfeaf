#include "lib/startup.h"

#include <thread>

#include "bridge/bridge_host.h"
#include "cli_install/cli_install_host.h"
#include "folder_scope/folder_scope.h"
#include "lib/main_show.h"
#include "pasteboard/pasteboard_commands.h"
#include "platform/threads.h"

namespace tessellarium {

Status setup_app(AppHandle& app, const HostContext& context,
                 std::chrono::milliseconds show_fallback_delay, IpcGate& gate) {
    auto entry = context.hooks.window_config ? context.hooks.window_config("main") : std::nullopt;
    if (!entry)
        return fail("the application configuration has no window labelled \"main\"");

    WindowConfig config =
        context.harden_window ? context.harden_window(std::move(*entry)) : std::move(*entry);
    // "main" is shown only through show_main_window, whatever its entry says.
    config.visible = false;
    auto created = app.create_window(config);
    if (!created)
        return created.failure();

    // Taking the gate puts the quick-note window away; window work belongs on the main thread.
    // The quick-note shortcut's unregistering and re-registering join these hooks with its owner.
    gate.set_hooks(
        {[&app] { app.run_on_main_thread([&app] { hide_quick_note_for_gate(app); }); }, {}});

    auto fallback = platform::start_detached_thread(
        "show-fallback", [&app, show_fallback_delay] { show_fallback(app, show_fallback_delay); });
    if (!fallback.started)
        return fail("could not start the show fallback thread: " + fallback.error);

    std::string refresh_error;
    if (!start_cli_refresh_thread(app, &refresh_error))
        return fail("could not start the command-line launcher refresh thread: " + refresh_error);
    // A pointer file left by a crashed run is removed; one of a live bridge elsewhere stays.
    start_bridge_startup_probe(app);
    // Restored folders reach the asset protocol, and forgotten ones stay out of the saved scope.
    folder_scope::install_folder_scope_listeners(app);

    if (!is_login_start(app.arguments())) {
        if (auto main = app.window("main"))
            main->set_focus();
    }
    return ok();
}

void show_fallback(AppHandle& app, std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    show_main_window(app, ShowReason::fallback, false);
}

void on_main_page_load(AppHandle& app, const std::string& webview_label, PageLoadEvent event,
                       const std::string&) {
    if (webview_label != "main")
        return;
    // Every navigation of "main", a reload included, finds the local bridge stopped.
    if (event == PageLoadEvent::started)
        bridge_shutdown();
    if (event == PageLoadEvent::finished)
        show_main_window(app, ShowReason::page_loaded, false);
}

PermissionAnswer answer_permission_request(const std::string&, PermissionKind kind) {
    if (kind == PermissionKind::clipboard_read)
        return PermissionAnswer::deny;
    return PermissionAnswer::default_handling;
}

void on_run_event(AppHandle& app, RunEvent event) {
    // An exit request is never prevented here. Exit stops the local bridge and clears an armed
    // clipboard secret.
    if (event == RunEvent::exit) {
        bridge_shutdown();
        clear_secret_if_latest(app);
    }
}

}  // namespace tessellarium

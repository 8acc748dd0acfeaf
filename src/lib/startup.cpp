#include "lib/startup.h"

#include <filesystem>
#include <thread>

#include "bridge/bridge_host.h"
#include "cli_install/cli_install_host.h"
#include "folder_scope/folder_scope.h"
#include "global_shortcut/global_shortcut.h"
#include "host_hooks/host_hooks.h"
#include "launch/handoff.h"
#include "lib/main_show.h"
#include "login_start/login_start.h"
#include "pasteboard/pasteboard_commands.h"
#include "platform/threads.h"
#include "updates/restart_marker.h"
#include "vedud/vedud_window.h"
#include "window_state/window_state.h"

namespace tessellarium {

Status setup_app(AppHandle& app, const HostContext& context,
                 std::chrono::milliseconds show_fallback_delay, IpcGate& gate) {
    // Tray quit, update restart and exit reach the bridge and the secret clipboard through these.
    app.managed().manage(std::make_shared<HostHooks>(
        HostHooks{[] { bridge_shutdown(); }, [&app] { clear_secret_if_latest(app); },
                  [&app] { window_state::save_all_window_states(app); }}));

    auto entry = context.hooks.window_config ? context.hooks.window_config("main") : std::nullopt;
    if (!entry)
        return fail("the application configuration has no window labelled \"main\"");

    WindowConfig config =
        context.harden_window ? context.harden_window(std::move(*entry)) : std::move(*entry);
    // The quick-note window, built later, goes through the same hardening.
    app.managed().manage(std::make_shared<WindowHardening>(WindowHardening{context.harden_window}));
    // "main" is shown only through show_main_window, whatever its entry says.
    config.visible = false;
    auto created = app.create_window(config);
    if (!created)
        return created.failure();

    // Taking the gate puts the quick-note window away and lets its shortcut go; releasing it
    // grabs the shortcut again. Window work belongs on the main thread.
    gate.set_hooks({[&app] {
                        app.run_on_main_thread([&app] {
                            suspend_vedud_shortcut(app);
                            hide_quick_note_for_gate(app);
                        });
                    },
                    [&app] { app.run_on_main_thread([&app] { resume_vedud_shortcut(app); }); }});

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

    reconcile_login_start();

    // An update restart hands over its command line once; the files on it were queued by the
    // process that restarted.
    bool relaunched = false;
    if (auto now = seconds_since_1970()) {
        relaunched =
            consume_restart_marker(restart_marker_path(app.directories()), *now, app.arguments());
    }
    if (relaunched) {
        relaunched_flag().store(true);
    } else {
        std::error_code error;
        auto directory = std::filesystem::current_path(error);
        queue_own_launch_files(app, error ? std::string() : directory.native());
    }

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
    // Exit is where the local bridge is stopped and an armed clipboard secret is cleared, each by
    // its owner's hook. An exit request is never prevented here.
    if (event != RunEvent::exit)
        return;
    if (auto hooks = app.managed().get<HostHooks>()) {
        if (hooks->bridge_shutdown)
            hooks->bridge_shutdown();
        if (hooks->clear_secret_clipboard)
            hooks->clear_secret_clipboard();
    }
}

}  // namespace tessellarium

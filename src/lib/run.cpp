#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "asset_protocol/asset_protocol.h"
#include "desktop_linux/linux_desktop.h"
#include "dialog_plugin/gtk_file_dialogs.h"
#include "framework/gtk/application.h"
#include "fs_plugin/fs_plugin.h"
#include "global_shortcut/global_shortcut_plugin.h"
#include "launch/handoff.h"
#include "lib/admit.h"
#include "lib/command_table.h"
#include "lib/host_context.h"
#include "lib/main_show.h"
#include "lib/startup.h"
#include "notification/libnotify_sender.h"
#include "notification/notification_framework_plugin.h"
#include "opener_plugin.h"
#include "pasteboard/gtk_secret_clipboard.h"
#include "pasteboard/pasteboard_commands.h"
#include "persisted_scope/persisted_scope_plugin.h"
#include "platform/threads.h"
#include "shell_gate/shell.h"
#include "single_instance.h"
#include "window_state/window_state.h"

namespace tessellarium {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}  // namespace

void run(int argc, char** argv) {
    // The TLS provider of the HTTP client is process-wide and installs itself with OpenSSL's
    // defaults; there is nothing to install before the context.

    // The context is built on a thread of its own with an 8 MiB stack; the main thread only waits.
    std::optional<HostContext> built;
    std::string failure = "failed to create the generated application context";
    auto thread = platform::run_thread_with_stack_and_join(context_stack_size, "app-context", [&] {
        try {
            auto result = build_host_context();
            if (result)
                built = std::move(*result);
            else
                failure = "failed to create the generated application context: " + result.error();
        } catch (...) {
        }
    });
    if (!thread.started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error.c_str());
        std::exit(101);
    }
    if (!built) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(101);
    }
    static const HostContext context = std::move(*built);

    static const DispatcherHandle dispatcher =
        std::make_shared<const Dispatcher>(&dispatch_command);

    ApplicationBuilder builder;
    // Plugins are set up in this order during the build. The single-instance plugin comes first:
    // a second launch hands over and ends before anything else starts. Then the opener, the deep
    // link, the dialog, the file system, the notifications, the persisted scope (which restores
    // into the file system's scope), the updater, the process plugin, the window state and the
    // global shortcut.
    builder.plugin(make_single_instance_plugin([](AppHandle& app, InstanceHandoff handoff) {
        on_second_launch(app, handoff.arguments, handoff.working_directory);
    }));
    // The opener reads the scopes the permissions attach to its commands, with the application's
    // folders filled in.
    auto folders = resolve_app_directories(context.hooks.package.identifier);
    tessellarium::context::BaseDirectories bases{folders.home.string(), folders.roaming.string(),
                                                 folders.local.string(), folders.roaming.string(),
                                                 folders.cache.string()};
    builder
        .plugin(opener::make_opener_plugin(
            context.plugin_settings.value("opener", nlohmann::json::object()),
            opener::make_scope_lookup(context.command_scope, bases), shell_gate::desktop_shell()))
        .plugin(make_deep_link_plugin(std::make_shared<DeepLinks>()))
        .plugin(dialog::make_dialog_plugin())
        .plugin(fs_plugin::make_fs_plugin())
        .plugin(notification::make_notification_plugin(
            notification::make_libnotify_sender(context.hooks.package.product_name)))
        .plugin(persisted_scope::make_persisted_scope_plugin())
        .plugin(make_linux_updater_plugin(context.updater))
        .plugin(make_process_plugin())
        // The about box and the quick-note window place themselves; visibility is never kept.
        .plugin(window_state::make_window_state_plugin({{"about", "vedud"}}))
        // No shortcut is registered at start; the page asks for its own through
        // set_vedud_shortcut.
        .plugin(make_global_shortcut_plugin(make_linux_shortcut_registrar(),
                                            [](AppHandle& app) { on_global_shortcut(app); }));
    builder.manage(make_linux_vedud_platform())
        .manage(make_linux_tray_icon())
        .manage(make_gio_default_apps())
        .manage(make_gtk_title_bar_painter());
    // Files granted by the dialogs and the picture grant reach the page as asset://localhost/.
    builder.scheme(std::string(asset_protocol::asset_scheme),
                   asset_protocol::make_asset_handler(context.asset_scope_deny, bases));
    builder.context(context.hooks)
        .invoke_handler(
            [](AppHandle& app, Invoke& invoke) { return admit_invoke(app, invoke, dispatcher); })
        .on_window_event(on_window_event)
        .on_page_load(on_main_page_load)
        .on_permission_request(answer_permission_request)
        .setup([](AppHandle& app) {
            install_secret_clipboard(app, pasteboard::make_gtk_secret_clipboard());
            auto set = setup_app(app, context);
            // The page's alert and confirm of "main" get native boxes.
            if (set) {
                if (auto main = app.window("main"))
                    install_script_dialogs(app, *main);
            }
            return set;
        });

    auto app = builder.build(argc, argv);
    if (!app) {
        std::fprintf(stderr, "error while building Tessellarium: %s\n", app.error().c_str());
        std::exit(101);
    }
    // The application lives until the process ends inside run().
    Application* running = app->release();
    running->run(on_run_event);
    __builtin_unreachable();
}

}  // namespace tessellarium

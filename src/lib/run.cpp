#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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
#include "print/gtk_print.h"
#include "print/print_output.h"
#include "shell_gate/shell.h"
#include "single_instance.h"
#include "window_state/window_state.h"

namespace tessellarium {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

#ifdef TESSELLARIUM_TEST_BUILD
// Test build only: "--test-print-to-file=PATH" sends the page's print jobs into that PDF file. A
// page driven through WebDriver never prints, so the print check runs the program without it.
void take_test_print_file(int argc, char** argv) {
    constexpr std::string_view prefix = "--test-print-to-file=";
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument.starts_with(prefix))
            print::set_test_print_file(std::string(argument.substr(prefix.size())));
    }
}

// Test build only: "--test-hold-before-loop=MS" and "--test-hold-after-loop=MS" keep the process
// for that long before its event loop starts and after it has ended, so a test can hand a launch
// over in either moment.
struct LoopHolds {
    int before_ms = 0;
    int after_ms = 0;
};

LoopHolds loop_holds_of(int argc, char** argv) {
    LoopHolds holds;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        for (auto [prefix, target] :
             {std::pair{std::string_view("--test-hold-before-loop="), &holds.before_ms},
              std::pair{std::string_view("--test-hold-after-loop="), &holds.after_ms}}) {
            if (argument.starts_with(prefix))
                *target = std::atoi(std::string(argument.substr(prefix.size())).c_str());
        }
    }
    return holds;
}

LoopHolds loop_holds;
#endif

void run_event(AppHandle& app, RunEvent event) {
    on_run_event(app, event);
#ifdef TESSELLARIUM_TEST_BUILD
    if (event == RunEvent::exit && loop_holds.after_ms > 0) {
        std::fprintf(stderr, "test hold: the loop has ended\n");
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(loop_holds.after_ms));
    }
#endif
}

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

    const std::string& identifier = context.hooks.package.identifier;
    auto folders = resolve_app_directories(identifier);
    // The instance is decided before the display is opened: a second launch from a terminal
    // without one still hands its files over, and ends here.
    auto instance = claim_single_instance(
        instance_paths(folders.local, identifier), std::vector<std::string>(argv, argv + argc),
        [](AppHandle& app, InstanceHandoff handoff) {
            on_second_launch(app, handoff.arguments, handoff.working_directory);
        });
    if (!instance) {
        std::fprintf(stderr, "error while building Tessellarium: %s\n", instance.error().c_str());
        std::exit(101);
    }

    ApplicationBuilder builder;
    // Plugins are set up in this order during the build. The single-instance plugin comes first.
    // Then the opener, the deep link, the dialog, the file system, the notifications, the
    // persisted scope (which restores into the file system's scope), the updater, the process
    // plugin, the window state and the global shortcut.
    builder.plugin(std::move(*instance));
    // The opener reads the scopes the permissions attach to its commands, with the application's
    // folders filled in.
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
            // The page's alert and confirm of "main" get native boxes, its print jobs GTK's dialog.
            if (set) {
                if (auto main = app.window("main")) {
                    install_script_dialogs(app, *main);
                    install_print_handler(*main);
                }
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
#ifdef TESSELLARIUM_TEST_BUILD
    loop_holds = loop_holds_of(argc, argv);
    take_test_print_file(argc, argv);
    if (loop_holds.before_ms > 0) {
        std::fprintf(stderr, "test hold: the loop has not started\n");
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(loop_holds.before_ms));
    }
#endif
    running->run(run_event);
    __builtin_unreachable();
}

}  // namespace tessellarium

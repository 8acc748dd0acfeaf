#include <cstdio>
#include <cstdlib>
#include <optional>

#include "desktop_linux/linux_desktop.h"
#include "framework/gtk/application.h"
#include "launch/handoff.h"
#include "lib/admit.h"
#include "lib/command_table.h"
#include "lib/interim_context.h"
#include "lib/main_show.h"
#include "lib/startup.h"
#include "platform/threads.h"
#include "single_instance.h"

namespace tessellarium {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}  // namespace

void run(int argc, char** argv) {
    // The TLS provider of the HTTP client is process-wide and installs itself with OpenSSL's
    // defaults; there is nothing to install before the context.

    // The context is built on a thread of its own with an 8 MiB stack; the main thread only waits.
    std::optional<HostContext> built;
    auto thread = platform::run_thread_with_stack_and_join(context_stack_size, "app-context", [&] {
        try {
            built = interim_host_context();
        } catch (...) {
        }
    });
    if (!thread.started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error.c_str());
        std::exit(101);
    }
    if (!built) {
        std::fprintf(stderr, "failed to create the generated application context\n");
        std::exit(101);
    }
    static const HostContext context = std::move(*built);

    static const DispatcherHandle dispatcher =
        std::make_shared<const Dispatcher>(&dispatch_command);

    ApplicationBuilder builder;
    // The single-instance plugin comes first: a second launch hands over and ends before anything
    // else starts.
    builder.plugin(make_single_instance_plugin([](AppHandle& app, InstanceHandoff handoff) {
        on_second_launch(app, handoff.arguments, handoff.working_directory);
    }));
    builder.plugin(make_deep_link_plugin(std::make_shared<DeepLinks>()));
    builder.plugin(make_linux_updater_plugin());
    builder.plugin(make_process_plugin());
    builder.manage(make_linux_vedud_platform())
        .manage(make_linux_tray_icon())
        .manage(make_linux_shortcut_registrar())
        .manage(make_gio_default_apps())
        .manage(make_gtk_title_bar_painter());
    builder.context(context.hooks)
        .invoke_handler(
            [](AppHandle& app, Invoke& invoke) { return admit_invoke(app, invoke, dispatcher); })
        .on_window_event(on_window_event)
        .on_page_load(on_main_page_load)
        .on_permission_request(answer_permission_request)
        .setup([](AppHandle& app) {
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

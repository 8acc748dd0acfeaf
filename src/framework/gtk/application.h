#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "framework/context_hooks.h"
#include "framework/handlers.h"
#include "framework/plugin.h"
#include "framework/scheme_handler.h"

namespace tessellarium {

// The running application on GTK 3 + WebKitGTK 4.1. Everything but `run` is the AppHandle.
class Application : public AppHandle {
public:
    // Runs the setup hook, then the event loop until the last window closes or exit() is asked
    // for; then sends the exit event and ends the process with the exit code.
    [[noreturn]] virtual void run(std::function<void(AppHandle&, RunEvent)> on_run_event) = 0;
    const std::string& invoke_key() const { return invoke_key_; }

protected:
    std::string invoke_key_;
};

// Assembles the application: plugins (initialised during the build in registration order),
// managed state, the handlers and the context hooks.
class ApplicationBuilder {
public:
    using InvokeHandler = std::function<bool(AppHandle& app, Invoke& invoke)>;
    using WindowEventHandler =
        std::function<void(AppHandle& app, Window& window, WindowEvent& event)>;
    using PageLoadHandler = std::function<void(AppHandle& app, const std::string& webview_label,
                                               PageLoadEvent event, const std::string& url)>;
    using PermissionHandler =
        std::function<PermissionAnswer(const std::string& webview_label, PermissionKind kind)>;
    using SetupHook = std::function<Status(AppHandle& app)>;

    ApplicationBuilder();
    ~ApplicationBuilder();

    ApplicationBuilder& context(ContextHooks hooks);
    ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    ApplicationBuilder& manage(std::shared_ptr<T> value) {
        managed().manage(std::move(value));
        return *this;
    }
    // The handler of application commands (names without the "plugin:" prefix); false means the
    // command is unknown.
    ApplicationBuilder& invoke_handler(InvokeHandler handler);
    ApplicationBuilder& on_window_event(WindowEventHandler handler);
    ApplicationBuilder& on_page_load(PageLoadHandler handler);
    ApplicationBuilder& on_permission_request(PermissionHandler handler);
    ApplicationBuilder& setup(SetupHook hook);
    // Serves `scheme` (registered secure and CORS-enabled) with `handler`, off the main thread.
    ApplicationBuilder& scheme(std::string scheme, SchemeHandler handler);

    // Initialises GTK, draws the invoke key, registers the schemes and initialises the plugins.
    Result<std::unique_ptr<Application>> build(int argc, char** argv);

    struct Parts;

private:
    ManagedState& managed();
    std::unique_ptr<Parts> parts_;
};

}  // namespace tessellarium

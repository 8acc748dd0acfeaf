/*
 * Puts the notification commands on the framework: a command's handler spawns a coroutine that
 * fetches the shared NotificationPlugin from the app's managed state, calls it and answers through
 * the invoke's resolver. That state is put in place by initialize, so a command that runs earlier
 * is rejected. The toast sender passes from the factory through the plugin object into the managed
 * state.
 */
#include "notification/notification_framework_plugin.h"

#include "framework/app_handle.h"
#include "framework/arguments.h"
#include "framework/command_plugin.h"

namespace tessellarium::notification {

namespace {

constexpr char missing_state[] =
    "state not managed for the notification plugin; it must be set up before its commands run";

// The coroutine takes the invoke by value so that its frame owns it after the handler has
// returned; app is held by reference and must outlive the task.
Task<void> answer_permission_granted(AppHandle& app, Invoke invoke) {
    auto plugin = app.managed().get<NotificationPlugin>();
    if (!plugin)
        invoke.resolver.reject(missing_state);
    else
        invoke.resolver.resolve(plugin->is_permission_granted());
    co_return;
}

Task<void> answer_request_permission(AppHandle& app, Invoke invoke) {
    auto plugin = app.managed().get<NotificationPlugin>();
    if (!plugin)
        invoke.resolver.reject(missing_state);
    else
        invoke.resolver.resolve(plugin->request_permission());
    co_return;
}

// Answers exactly once on each path: missing state, unusable arguments, a message from notify, or
// null on success.
Task<void> answer_notify(AppHandle& app, Invoke invoke) {
    auto plugin = app.managed().get<NotificationPlugin>();
    if (!plugin) {
        invoke.resolver.reject(missing_state);
        co_return;
    }
    auto arguments = argument_source(invoke, "options");
    if (!arguments) {
        invoke.resolver.reject(arguments.error());
        co_return;
    }
    auto answer = plugin->notify(**arguments);
    if (auto* error = std::get_if<std::string>(&answer))
        invoke.resolver.reject(*error);
    else
        invoke.resolver.resolve(nullptr);
}

class NotificationFrameworkPlugin : public CommandPlugin {
public:
    explicit NotificationFrameworkPlugin(std::shared_ptr<ToastSender> sender)
        : CommandPlugin(plugin_name), sender_(std::move(sender)) {
        // Each command runs as a task on the async runtime.
        command("is_permission_granted", [](AppHandle& app, Invoke& invoke) {
            app.runtime().spawn(answer_permission_granted(app, std::move(invoke)));
        });
        command("request_permission", [](AppHandle& app, Invoke& invoke) {
            app.runtime().spawn(answer_request_permission(app, std::move(invoke)));
        });
        command("notify", [](AppHandle& app, Invoke& invoke) {
            app.runtime().spawn(answer_notify(app, std::move(invoke)));
        });
    }

    Status initialize(AppHandle& app) override {
        NotificationSettings settings;
        settings.product_name = app.package().product_name;
        settings.identifier = app.package().identifier;
        // Icons the program itself keeps (such as the application icons) live in its local data
        // folder; nothing else may be named as a toast picture.
        settings.own_folders = {app.directories().local};
        // The managed object gets its own copy of the shared pointer, so sender_ stays valid here
        // and both keep the sender alive.
        app.managed().manage(std::make_shared<NotificationPlugin>(settings, sender_));
        return ok();
    }

    // Needs no managed state, so the script can be had before initialize.
    std::string page_script() const override { return NotificationPlugin::init_script(); }

private:
    std::shared_ptr<ToastSender> sender_;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin(std::shared_ptr<ToastSender> sender) {
    return std::make_unique<NotificationFrameworkPlugin>(std::move(sender));
}

}  // namespace tessellarium::notification

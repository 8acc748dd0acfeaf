#include "notification/libnotify_sender.h"

#include <libnotify/notify.h>

#include <mutex>
#include <thread>

namespace tessellarium::notification {

namespace {

class LibnotifySender : public ToastSender {
public:
    explicit LibnotifySender(std::string application_name)
        : application_name_(std::move(application_name)) {}

    void show(Toast toast) override {
        std::string name = application_name_;
        // The D-Bus call blocks until the server answers; nobody waits for its outcome.
        std::thread([name, toast = std::move(toast)] { send(name, toast); }).detach();
    }

private:
    static void send(const std::string& application_name, const Toast& toast) {
        static std::mutex init_mutex;
        {
            std::lock_guard lock(init_mutex);
            if (!notify_is_initted() && !notify_init(application_name.c_str())) {
                return;
            }
        }
        std::string icon = toast.icon ? toast.icon->string() : std::string();
        NotifyNotification* notification =
            notify_notification_new(toast.title.c_str(), toast.body ? toast.body->c_str() : nullptr,
                                    toast.icon ? icon.c_str() : nullptr);
        notify_notification_set_hint(notification, "desktop-entry",
                                     g_variant_new_string(toast.application_id.c_str()));
        if (toast.sound) {
            notify_notification_set_hint(notification, "sound-name",
                                         g_variant_new_string(toast.sound->c_str()));
        }
        GError* error = nullptr;
        notify_notification_show(notification, &error);
        if (error) {
            g_error_free(error);
        }
        g_object_unref(notification);
    }

    std::string application_name_;
};

}  // namespace

std::shared_ptr<ToastSender> make_libnotify_sender(const std::string& application_name) {
    return std::make_shared<LibnotifySender>(application_name);
}

}  // namespace tessellarium::notification

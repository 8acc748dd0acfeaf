#include "notification/libnotify_sender.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tessellarium::notification {

namespace {

// Toasts waiting for the sender thread; a burst past this is dropped rather than queued without
// end.
constexpr std::size_t most_waiting_toasts = 256;

// What the page sends is plain text; a server that reads markup in the body would otherwise turn
// "<a href=…>" from a note into a link and "Tom <Jerry>" into a tag.
std::string plain_body(const std::string& text, bool server_reads_markup) {
    if (!server_reads_markup) {
        return text;
    }
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(escaped);
    g_free(escaped);
    return result;
}

bool server_reads_body_markup() {
    GList* capabilities = notify_get_server_caps();
    bool found = false;
    for (GList* entry = capabilities; entry != nullptr; entry = entry->next) {
        if (std::strcmp(static_cast<const char*>(entry->data), "body-markup") == 0) {
            found = true;
        }
    }
    g_list_free_full(capabilities, g_free);
    return found;
}

// What the sender and its thread share; the thread keeps it alive past the sender, so that a
// D-Bus call still waiting for an answer never holds up the program's exit.
struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Toast> toasts;
    bool stopping = false;
};

class LibnotifySender : public ToastSender {
public:
    explicit LibnotifySender(std::string application_name) : queue_(std::make_shared<Queue>()) {
        // One thread sends every toast in turn: each D-Bus call blocks until the server answers.
        std::thread(run, queue_, std::move(application_name)).detach();
    }

    ~LibnotifySender() override {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->stopping = true;
            queue_->toasts.clear();
        }
        queue_->wake.notify_one();
    }

    void show(Toast toast) override {
        {
            std::lock_guard lock(queue_->mutex);
            if (queue_->toasts.size() >= most_waiting_toasts) {
                return;
            }
            queue_->toasts.push_back(std::move(toast));
        }
        queue_->wake.notify_one();
    }

private:
    static void run(std::shared_ptr<Queue> queue, std::string application_name) {
        bool initialised = false;
        bool markup = false;
        for (;;) {
            Toast toast;
            {
                std::unique_lock lock(queue->mutex);
                queue->wake.wait(lock, [&] { return queue->stopping || !queue->toasts.empty(); });
                if (queue->stopping) {
                    return;
                }
                toast = std::move(queue->toasts.front());
                queue->toasts.pop_front();
            }
            if (!initialised) {
                // libnotify's set-up is process-wide and not safe to run from two senders at once.
                static std::mutex init_mutex;
                std::lock_guard lock(init_mutex);
                if (!notify_is_initted() && !notify_init(application_name.c_str())) {
                    continue;
                }
                initialised = true;
                markup = server_reads_body_markup();
            }
            send(toast, markup);
        }
    }

    static void send(const Toast& toast, bool markup) {
        std::string icon = toast.icon ? toast.icon->string() : std::string();
        std::string body = toast.body ? plain_body(*toast.body, markup) : std::string();
        NotifyNotification* notification =
            notify_notification_new(toast.title.c_str(), toast.body ? body.c_str() : nullptr,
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
            // Nobody waits for a toast's outcome; a server that refuses it shows nothing.
            g_error_free(error);
        }
        g_object_unref(notification);
    }

    std::shared_ptr<Queue> queue_;
};

}  // namespace

std::shared_ptr<ToastSender> make_libnotify_sender(const std::string& application_name) {
    return std::make_shared<LibnotifySender>(application_name);
}

}  // namespace tessellarium::notification

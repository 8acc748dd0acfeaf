/*
 * Serves a secret on the GTK clipboard on request: GTK holds a Placement and calls provide when a
 * program asks for the text or the hint, and release once the data is replaced or cleared. The
 * public calls go through on_main_thread, so current_ and last_number_ are used only while the
 * default main context is owned and need no lock. A placement's number is current from its
 * successful place until its release, and clear_if_unchanged compares against it. The scheduler
 * runs delayed actions as one-shot timeouts on the same loop.
 */
#include "pasteboard/gtk_secret_clipboard.h"

#include <gtk/gtk.h>

#include <chrono>
#include <future>

namespace tessellarium::pasteboard {

namespace {

// GTK hands these numbers back to provide, which tells by them what was asked for.
constexpr guint text_target = 0;
constexpr guint password_hint_target = 1;

// Calls `work` on the main thread and waits for it. A main loop that does not answer within a
// few seconds is taken as a clipboard we cannot use.
template <typename Result>
std::optional<Result> on_main_thread(std::function<Result()> work) {
    GMainContext* context = g_main_context_default();
    if (g_main_context_is_owner(context)) {
        return work();
    }
    // Shared with the call, because the wait below can give up first and a late call still needs a
    // valid promise to set.
    auto promise = std::make_shared<std::promise<Result>>();
    auto answer = promise->get_future();
    // GLib carries only a pointer, so the closure lives on the heap until the destroy notify
    // deletes it.
    auto* call = new std::function<void()>(
        [promise, work = std::move(work)] { promise->set_value(work()); });
    // If nobody owns the context and this thread can acquire it, GLib runs the call right here;
    // otherwise it is queued for the loop.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        return std::nullopt;
    }
    return answer.get();
}

class GtkSecretClipboard : public SecretClipboard {
public:
    std::variant<std::uint64_t, std::string> place_secret(const std::string& text) override {
        // The text is captured by value, since a call that outlives the wait runs after the
        // caller's reference may be gone.
        auto result = on_main_thread<std::variant<std::uint64_t, std::string>>(
            [this, text]() -> std::variant<std::uint64_t, std::string> { return place(text); });
        if (!result) {
            return std::string("OpenClipboard failed: the main loop did not answer");
        }
        return *result;
    }

    void clear_if_unchanged(std::uint64_t placement) override {
        // The bool is a dummy, as there is no std::optional<void>; a timeout is ignored here.
        on_main_thread<bool>([this, placement] {
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            // current_ is reset when any other program takes the clipboard over.
            if (clipboard && current_ == placement) {
                gtk_clipboard_clear(clipboard);
            }
            return true;
        });
    }

private:
    // Owns the text until release deletes it. The owner pointer does not keep the clipboard object
    // alive, so that object must outlive its placement.
    struct Placement {
        GtkSecretClipboard* owner;
        std::uint64_t number;
        std::string text;
    };

    std::variant<std::uint64_t, std::string> place(const std::string& text) {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) {
            return std::string("OpenClipboard failed: no display");
        }
        GtkTargetList* list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, text_target);
        gtk_target_list_add(list, gdk_atom_intern_static_string("x-kde-passwordManagerHint"), 0,
                            password_hint_target);
        gint count = 0;
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
        gtk_target_list_unref(list);
        // The first number is 1, which leaves 0 free to mean "nothing of ours". A refused
        // placement uses up its number, so none is handed out twice.
        auto* placement = new Placement{this, ++last_number_, text};
        gboolean placed =
            gtk_clipboard_set_with_data(clipboard, targets, count, &provide, &release, placement);
        gtk_target_table_free(targets, count);
        if (!placed) {
            // When setting fails GTK ignores both callbacks, so release will not free this.
            delete placement;
            return std::string("SetClipboardData failed");
        }
        current_ = placement->number;
        return placement->number;
    }

    static void provide(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
        auto* placement = static_cast<Placement*>(data);
        if (target == password_hint_target) {
            static const char hint[] = "secret";
            // The format 8 means units of one byte, and the terminating zero is left out: six
            // bytes are sent.
            gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                                   reinterpret_cast<const guchar*>(hint), sizeof hint - 1);
        } else {
            // GTK takes UTF-8 and converts it to the text target that was requested. The size fits
            // a gint because SecretCopies refuses more than 262,144 bytes.
            gtk_selection_data_set_text(selection, placement->text.data(),
                                        static_cast<gint>(placement->text.size()));
        }
    }

    // GTK calls this when our data leaves the clipboard, whether we cleared it or another
    // program copied something.
    static void release(GtkClipboard*, gpointer data) {
        auto* placement = static_cast<Placement*>(data);
        // A new placement of our own also releases the previous one. If 2 is already current when
        // 1 is released, the comparison keeps 2 from being reset.
        if (placement->owner->current_ == placement->number) {
            placement->owner->current_ = 0;
        }
        delete placement;
    }

    std::uint64_t last_number_ = 0;
    std::uint64_t current_ = 0;
};

}  // namespace

std::unique_ptr<SecretClipboard> make_gtk_secret_clipboard() {
    return std::make_unique<GtkSecretClipboard>();
}

ClearScheduler gtk_main_loop_scheduler() {
    return [](std::chrono::seconds delay, std::function<void()> action) {
        auto* pending = new std::function<void()>(std::move(action));
        // The timeout belongs to the default main context, so the action runs on the loop's
        // thread, where on_main_thread calls directly. The cast fits because SecretCopies caps the
        // delay at 3,600.
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    };
}

}  // namespace tessellarium::pasteboard

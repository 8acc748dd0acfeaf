/*
 * Provides system-wide shortcuts along two routes, chosen at each grab from the display type and
 * WAYLAND_DISPLAY. On the X11 route keybinder holds the key, and its callback starts a timer that
 * runs the action once the keys are up. On the other route DbusShortcutPortal creates a session
 * and binds shortcuts through request(), which subscribes, calls, and blocks until a Response or a
 * time limit. Activations arrive separately, through a subscription made when the bus is
 * connected, and go to the stored handler.
 */
#include <keybinder.h>

#include <unistd.h>

#include <cstdlib>
#include <set>

#include "desktop_linux/linux_desktop.h"

// Xlib's macros come after every header of ours.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tessellarium {

namespace {

// The grab's own focus changes (the focused window loses the keyboard while the keys are down
// and the server hands it back on release) would reach a window opened during the press and
// count as a focus loss. So the press acts once every key is up again, checked every 20 ms for
// at most a second.
struct DeferredPress {
    std::function<void()> on_press;
    int polls = 0;
};

// The server reports one bit per key code, 256 in 32 bytes, so a nonzero byte means some key is
// down. Without an X11 display it answers false, and a deferred press then acts on the first
// check.
bool any_key_down() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    char keys[32];
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
    for (char byte : keys) {
        if (byte != 0)
            return true;
    }
    return false;
}

void act_when_released(const std::function<void()>& on_press) {
    auto* press = new DeferredPress{on_press};
    g_timeout_add(
        20,
        +[](gpointer data) -> gboolean {
            auto* press = static_cast<DeferredPress*>(data);
            // The count grows only while a key is down. Polls 1 to 49 continue and the 50th, after
            // about 50 × 20 ms = 1 s, acts even if a key is still held.
            if (any_key_down() && ++press->polls < 50)
                return G_SOURCE_CONTINUE;
            press->on_press();
            delete press;
            return G_SOURCE_REMOVE;
        },
        press);
}

// X11 key grabs through keybinder. A grab another client already holds fails, which the slot
// answers as "taken".
class KeybinderRegistrar final : public ShortcutRegistrar {
public:
    GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        if (!initialized_) {
            keybinder_init();
            initialized_ = true;
        }
        std::string spelling = keybinder_spelling(accelerator);
        // Grabbing the same keys again replaces the earlier handler; otherwise one press would run
        // both.
        release_spelling(spelling);
        // keybinder keeps only a raw pointer. After a successful bind the destroy callback deletes
        // the function when the key is unbound; after a failed one it is deleted below.
        auto* handler = new std::function<void()>(std::move(on_press));
        gboolean grabbed = keybinder_bind_full(
            spelling.c_str(),
            +[](const char*, void* data) {
                // The function is copied into the deferred press, so releasing the shortcut during
                // the wait does not pull it away.
                act_when_released(*static_cast<std::function<void()>*>(data));
            },
            handler, +[](void* data) { delete static_cast<std::function<void()>*>(data); });
        if (!grabbed) {
            delete handler;
            return GrabOutcome::taken;
        }
        grabbed_.insert(spelling);
        return GrabOutcome::grabbed;
    }

    void release(const Accelerator& accelerator) override {
        release_spelling(keybinder_spelling(accelerator));
    }

private:
    // Only spellings in the set are unbound. A release for keys that were never grabbed here, even
    // one before keybinder_init, does not reach keybinder.
    void release_spelling(const std::string& spelling) {
        if (grabbed_.erase(spelling))
            keybinder_unbind_all(spelling.c_str());
    }

    bool initialized_ = false;
    std::set<std::string> grabbed_;
};

constexpr const char* portal_bus_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";

// How long a portal request may stay unanswered: binding can wait for the user in a dialog.
constexpr guint session_limit_ms = 10000;
constexpr guint bind_limit_ms = 60000;

// The defaults stand for a request that got no answer. When results is set it is an owned
// reference, which the caller of request() must unref.
struct Answer {
    bool answered = false;
    bool timed_out = false;
    guint32 response = 2;
    GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
    auto* answer = static_cast<Answer*>(user_data);
    // The first well-formed Response wins. A second one would overwrite results and leak the
    // reference taken below.
    if (answer->answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    answer->answered = true;
    g_variant_get(parameters, "(u@a{sv})", &answer->response, &answer->results);
}

// Only raises a flag, which the wait loop in request() checks after each iteration. That function
// still holds its own reference to the source, so removing it here is fine.
gboolean on_limit(gpointer user_data) {
    static_cast<Answer*>(user_data)->timed_out = true;
    return G_SOURCE_REMOVE;
}

// The portal's GlobalShortcuts interface over the session bus. Each request's Response signal is
// awaited on a main context of that call alone, so nothing else on the main thread runs meanwhile.
class DbusShortcutPortal final : public ShortcutPortal {
public:
    // The subscription passes this object to its callback, so it has to end before the object
    // does.
    ~DbusShortcutPortal() override {
        if (bus_) {
            g_dbus_connection_signal_unsubscribe(bus_, activated_subscription_);
            g_object_unref(bus_);
        }
    }

    bool offered() override {
        if (!connect())
            return false;
        // The interface's version property answers only where the portal implements it.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, portal_bus_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return false;
        g_variant_unref(reply);
        return true;
    }

    std::optional<std::string> create_session() override {
        std::string token = next_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token.c_str()));
        auto answer =
            request("CreateSession", g_variant_new("(a{sv})", &options), token, session_limit_ms);
        std::optional<std::string> session;
        if (answer.answered && answer.response == 0 && answer.results) {
            const gchar* handle = nullptr;
            // The handle is accepted as a string or as an object path. Either way it is borrowed
            // from the results, so it is copied into session before they are released.
            if (g_variant_lookup(answer.results, "session_handle", "&s", &handle) ||
                g_variant_lookup(answer.results, "session_handle", "&o", &handle)) {
                // close_session uses the handle as a D-Bus object path, so text that is not a
                // valid path counts as no session.
                if (g_variant_is_object_path(handle))
                    session = handle;
            }
        }
        if (answer.results)
            g_variant_unref(answer.results);
        return session;
    }

    std::optional<Bound> bind(const std::string& session, const std::string& id,
                              const std::string& description,
                              const std::string& preferred_trigger) override {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description",
                              g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(preferred_trigger.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        // Adding a builder to another one ends it and consumes its contents, so properties needs
        // no clearing of its own.
        g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
        std::string token = next_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(token.c_str()));
        auto answer =
            request("BindShortcuts",
                    g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options),
                    token, bind_limit_ms);
        // No value means that no Response came, whether for lack of a bus, a failed call or the
        // time limit. A refusal does come back as a Bound, with its response code for the caller
        // to judge. Without an answer there are no results to release.
        if (!answer.answered)
            return std::nullopt;
        Bound bound;
        bound.response = answer.response;
        if (answer.results) {
            // Null when the entry is missing or has another type; the list of ids then stays
            // empty.
            GVariant* listed =
                g_variant_lookup_value(answer.results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
            if (listed) {
                GVariantIter iter;
                g_variant_iter_init(&iter, listed);
                const gchar* bound_id = nullptr;
                GVariant* bound_properties = nullptr;
                // The id is borrowed from the list and copied, but the properties are a new
                // reference on each turn and must be released inside the loop.
                while (g_variant_iter_next(&iter, "(&s@a{sv})", &bound_id, &bound_properties)) {
                    bound.ids.emplace_back(bound_id);
                    g_variant_unref(bound_properties);
                }
                g_variant_unref(listed);
            }
            g_variant_unref(answer.results);
        }
        return bound;
    }

    void close_session(const std::string& session) override {
        if (!connect())
            return;
        // Sent without a callback, so nothing waits for the reply and a failure goes unnoticed.
        g_dbus_connection_call(bus_, portal_bus_name, session.c_str(),
                               "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void set_activated_handler(
        std::function<void(const std::string&, const std::string&)> handler) override {
        handler_ = std::move(handler);
    }

private:
    // The session bus, connected on first use so an X11 session never touches the portal; the
    // Activated subscription is made here on the main thread's own context.
    bool connect() {
        // A failed connection leaves bus_ null, so the next call tries again; once connected, the
        // subscription below is not made twice.
        if (bus_)
            return true;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_)
            return false;
        activated_subscription_ = g_dbus_connection_signal_subscribe(
            bus_, portal_bus_name, shortcuts_interface, "Activated", portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer user_data) {
                auto* self = static_cast<DbusShortcutPortal*>(user_data);
                // The handler is looked up when the signal arrives, so it may be set before or
                // after the bus is connected.
                if (!self->handler_ ||
                    !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
                    return;
                const gchar* session = nullptr;
                const gchar* id = nullptr;
                g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
                self->handler_(session, id);
            },
            this, nullptr);
        return true;
    }

    // The process id and a growing counter keep request paths apart: process 4242 gets
    // tessellarium_4242_1, then tessellarium_4242_2.
    std::string next_token() {
        return "tessellarium_" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
    }

    // Calls `method` and waits for its Request's Response. The Request's path is known before
    // the call (our unique name and the token), so the answer cannot slip past the subscription.
    Answer request(const char* method, GVariant* parameters, const std::string& token,
                   guint limit_ms) {
        Answer answer;
        // Must come before the private context is pushed. GDBus delivers a signal on the context
        // that was the thread default when it was subscribed, so connecting later would tie
        // Activated to a context dropped at the end of this call.
        if (!connect()) {
            // The parameters arrive as a floating reference that the call would have consumed;
            // without a call they are sunk and freed here.
            g_variant_unref(g_variant_ref_sink(parameters));
            return answer;
        }
        // The portal drops the leading colon of the unique name and turns dots into underscores,
        // so :1.42 gives a path ending in /request/1_42/ and the token.
        std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
        for (char& c : sender) {
            if (c == '.')
                c = '_';
        }
        std::string expected = std::string(portal_path) + "/request/" + sender + "/" + token;

        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        auto subscribe = [&](const char* path) {
            return g_dbus_connection_signal_subscribe(
                bus_, portal_bus_name, request_interface, "Response", path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
        };
        guint subscription = subscribe(expected.c_str());
        // The limit starts counting here, before the method call, so time spent on that call is
        // part of it.
        GSource* limit = g_timeout_source_new(limit_ms);
        g_source_set_callback(limit, on_limit, &answer, nullptr);
        g_source_attach(limit, context);

        // This call does not dispatch the private context. A Response that arrives meanwhile waits
        // there until the loop below runs it.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, portal_bus_name, portal_path, shortcuts_interface, method, parameters,
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        std::string handle;
        if (reply) {
            const gchar* path = nullptr;
            g_variant_get(reply, "(&o)", &path);
            handle = path;
            g_variant_unref(reply);
            // A portal may choose a path of its own, in which case the subscription moves to the
            // one it returned.
            if (handle != expected) {
                g_dbus_connection_signal_unsubscribe(bus_, subscription);
                subscription = subscribe(handle.c_str());
            }
            // Each iteration sleeps until something is ready. The timeout source guarantees an end
            // even if no Response comes.
            while (!answer.answered && !answer.timed_out)
                g_main_context_iteration(context, TRUE);
            // An unanswered request is withdrawn, so no dialog stays behind.
            if (!answer.answered)
                g_dbus_connection_call(bus_, portal_bus_name, handle.c_str(), request_interface,
                                       "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                       nullptr, nullptr, nullptr);
        }

        // The callbacks write into the local answer, so both the subscription and the timeout must
        // be gone before this function returns.
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
        g_source_destroy(limit);
        g_source_unref(limit);
        g_main_context_pop_thread_default(context);
        // Dispatch what the unsubscription left on this context before it goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_unref(context);
        return answer;
    }

    GDBusConnection* bus_ = nullptr;
    guint activated_subscription_ = 0;
    unsigned tokens_ = 0;
    std::function<void(const std::string&, const std::string&)> handler_;
};

// Key grabs where they reach every program; elsewhere the desktop portal's global shortcuts,
// and where there is no portal offering them, "unavailable".
class LinuxShortcutRegistrar final : public ShortcutRegistrar {
public:
    // An empty WAYLAND_DISPLAY counts as unset. The choice is made anew for each grab and is not
    // remembered.
    GrabOutcome grab(const Accelerator& accelerator, std::function<void()> on_press) override {
        GdkDisplay* display = gdk_display_get_default();
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (key_grabs_reach_every_program(display && GDK_IS_X11_DISPLAY(display),
                                          wayland && *wayland))
            return keys_.grab(accelerator, std::move(on_press));
        return portal_.grab(accelerator, std::move(on_press));
    }

    // Since grab does not record its route, both are told to release; the keybinder side ignores
    // keys it does not hold.
    void release(const Accelerator& accelerator) override {
        keys_.release(accelerator);
        portal_.release(accelerator);
    }

private:
    KeybinderRegistrar keys_;
    PortalShortcutRegistrar portal_{std::make_shared<DbusShortcutPortal>()};
};

}  // namespace

std::shared_ptr<ShortcutRegistrar> make_linux_shortcut_registrar() {
    return std::make_shared<LinuxShortcutRegistrar>();
}

}  // namespace tessellarium

/*
 * Keeps page and host listeners in one list and routes emissions to them. Listening checks the
 * event name, then appends an entry with a fresh id under the mutex. Both ways of emitting end in
 * send, which gathers the matching listeners under that mutex and calls them once it is released.
 * A page listener is reached by script text passed to deliver_, a host listener by a direct call.
 */
#include "framework/events.h"

namespace tessellarium {

bool valid_event_name(std::string_view name) {
    if (name.empty())
        return false;
    // Compares bytes with fixed ranges, so the locale has no influence and the UTF-8 bytes of a
    // letter such as "ü" are refused.
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

static Failure bad_event_name() {
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

EventBus::EventBus(Deliver deliver) : deliver_(std::move(deliver)) {}

Result<std::uint32_t> EventBus::listen(std::string_view event, std::string webview_label,
                                       std::optional<std::string> target, std::int64_t handler) {
    if (!valid_event_name(event))
        return bad_event_name();
    std::lock_guard lock(mutex_);
    Listener listener{
        next_id_++, std::string(event), webview_label, target.value_or(webview_label), handler, {}};
    listeners_.push_back(std::move(listener));
    // Read while the lock is still held, as another thread could append its own entry right after.
    return listeners_.back().id;
}

void EventBus::unlisten(std::string_view event, std::uint32_t event_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& listener) {
        return listener.id == event_id && listener.event == event;
    });
}

Result<std::uint32_t> EventBus::listen_in_host(std::string_view event, HostListener host) {
    if (!valid_event_name(event))
        return bad_event_name();
    std::lock_guard lock(mutex_);
    // A set host function is what marks a host listener, so it must be callable; label, target and
    // handler go unused.
    listeners_.push_back(Listener{next_id_++, std::string(event), {}, {}, 0, std::move(host)});
    return listeners_.back().id;
}

Status EventBus::emit(std::string_view event, const nlohmann::json& payload,
                      std::string_view source_label) {
    return send(std::nullopt, event, payload, source_label);
}

Status EventBus::emit_to(std::string_view target, std::string_view event,
                         const nlohmann::json& payload, std::string_view source_label) {
    return send(target, event, payload, source_label);
}

void EventBus::forget_webview(std::string_view webview_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& listener) {
        // Host listeners have an empty label and must survive even when an empty label is
        // forgotten.
        return !listener.host && listener.webview_label == webview_label;
    });
}

std::string EventBus::callback_script(std::int64_t handler, const nlohmann::json& argument) {
    // Invalid UTF-8 in a string becomes the replacement character; by default dump would throw.
    return callback_script_text(
        handler, argument.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string EventBus::callback_script_text(std::int64_t handler, std::string_view json_text) {
    // The guard before && makes the script do nothing in a page that lacks the internals object.
    return "window.__TESSELLARIUM_INTERNALS__&&window.__TESSELLARIUM_INTERNALS__.runCallback(" +
           std::to_string(handler) + "," + std::string(json_text) + ")";
}

Status EventBus::send(std::optional<std::string_view> target, std::string_view event,
                      const nlohmann::json& payload, std::string_view source_label) {
    if (!valid_event_name(event))
        return bad_event_name();
    struct Delivery {
        std::string webview_label;
        std::string script;
        HostListener host;
    };
    // Holds copies, so the list may change during delivery. A listener removed after the gathering
    // can still get this one event.
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listener : listeners_) {
            if (listener.event != event)
                continue;
            // Handled before the target is compared, so host listeners also hear events sent to a
            // single window.
            if (listener.host) {
                deliveries.push_back({{}, {}, listener.host});
                continue;
            }
            if (target && *target != listener.target)
                continue;
            nlohmann::json argument = {{"event", listener.event},
                                       {"id", listener.id},
                                       {"payload", payload},
                                       {"windowLabel", source_label}};
            deliveries.push_back(
                {listener.webview_label, callback_script(listener.handler, argument), {}});
        }
    }
    // Outside the lock: a host listener may emit or listen in turn.
    for (auto& delivery : deliveries) {
        if (delivery.host)
            delivery.host(payload, std::string(source_label));
        else
            deliver_(delivery.webview_label, delivery.script);
    }
    // Success means the name was valid, not that anyone was listening.
    return ok();
}

}  // namespace tessellarium

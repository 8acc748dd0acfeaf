#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/result.h"

namespace tessellarium {

// Event names are letters, digits, '-', '/', ':' and '_'; anything else is refused so a name can
// never break out of the script that delivers it.
bool valid_event_name(std::string_view name);

// The events between the host and its web views. A page listener lives in one web view and hears
// events emitted to everyone and events emitted to its target (its own window's label unless it
// named another). Delivery runs script in the listener's web view through `Deliver`.
class EventBus {
public:
    // Runs `script` in the web view labelled `webview_label`; called from any thread.
    using Deliver =
        std::function<void(const std::string& webview_label, const std::string& script)>;
    using HostListener =
        std::function<void(const nlohmann::json& payload, const std::string& source_label)>;

    explicit EventBus(Deliver deliver);

    // A page listener; `handler` is the page's callback id. Returns the listener's event id.
    Result<std::uint32_t> listen(std::string_view event, std::string webview_label,
                                 std::optional<std::string> target, std::int64_t handler);
    void unlisten(std::string_view event, std::uint32_t event_id);

    // A listener in the host itself; hears every emission of `event`.
    Result<std::uint32_t> listen_in_host(std::string_view event, HostListener listener);

    // `source_label` is the emitting window's label, "" for the host.
    Status emit(std::string_view event, const nlohmann::json& payload,
                std::string_view source_label = "");
    Status emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload,
                   std::string_view source_label = "");

    // Drops every listener of a web view that is gone.
    void forget_webview(std::string_view webview_label);

    // The script that calls page callback `handler` with `event`; the same form is used for
    // answers to posted messages.
    static std::string callback_script(std::int64_t handler, const nlohmann::json& argument);
    // The same with the argument given as JSON text, which is used as it stands.
    static std::string callback_script_text(std::int64_t handler, std::string_view json_text);

private:
    struct Listener {
        std::uint32_t id;
        std::string event;
        std::string webview_label;  // empty for a host listener
        std::string target;
        std::int64_t handler = 0;
        HostListener host;
    };

    Status send(std::optional<std::string_view> target, std::string_view event,
                const nlohmann::json& payload, std::string_view source_label);

    Deliver deliver_;
    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint32_t next_id_ = 1;
};

}  // namespace tessellarium

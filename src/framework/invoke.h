#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessellarium {

using Bytes = std::vector<std::uint8_t>;

// Request or response headers in arrival order; names compare without regard to ASCII case.
class Headers {
public:
    void add(std::string name, std::string value);
    // Replaces every header of that name with one entry.
    void set(std::string name, std::string value);
    std::optional<std::string_view> get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// One answer to a call. Framed replies are encoded into bytes before they become a Reply.
struct Reply {
    enum class Kind { json, bytes, error };
    Kind kind = Kind::json;
    nlohmann::json value;  // Kind::json
    Bytes bytes;           // Kind::bytes
    std::string error;     // Kind::error: the text the front end's promise rejects with
    // Kind::json: when not empty, the answer's exact JSON text, sent in place of `value` so that an
    // object whose key order is part of its form keeps that order.
    std::string json_text;

    static Reply from_json(nlohmann::json value) {
        return {Kind::json, std::move(value), {}, {}, {}};
    }
    static Reply from_ordered_json(const nlohmann::ordered_json& value) {
        return {Kind::json,
                nullptr,
                {},
                {},
                value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    }
    static Reply from_bytes(Bytes bytes) {
        return {Kind::bytes, nullptr, std::move(bytes), {}, {}};
    }
    static Reply from_error(std::string text) {
        return {Kind::error, nullptr, {}, std::move(text), {}};
    }
};

// The framed binary reply: a 4-byte big-endian length N, N bytes of UTF-8 JSON header, the body.
Bytes encode_framed_reply(const nlohmann::json& header, std::span<const std::uint8_t> body);

// The one-shot channel through which a call is answered. Copies share one state; whichever copy
// answers first wins and every later answer is dropped, so a call is answered exactly once. If
// every copy is gone without an answer (a body that lost its call, a task torn down), the call is
// answered with an error naming the command, so the page never waits forever.
class Resolver {
public:
    using Sink = std::function<void(Reply)>;

    Resolver() = default;
    Resolver(std::string command, Sink sink);

    // Each returns true when this was the call's answer, false when it had been answered before.
    bool resolve(nlohmann::json value) const;
    // Keeps the object's key order in the answer.
    bool resolve_ordered(const nlohmann::ordered_json& value) const;
    bool resolve_bytes(Bytes bytes) const;
    bool resolve_framed(const nlohmann::json& header, std::span<const std::uint8_t> body) const;
    bool reject(std::string error) const;
    bool answer(Reply reply) const;

    bool answered() const;
    bool valid() const { return state_ != nullptr; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

using Payload = std::variant<nlohmann::json, Bytes>;

// One command call as the framework hands it over. `window_label` comes from the web view that
// sent the request, never from the request itself.
struct Invoke {
    std::string command;  // the command key: "name" or "plugin:<plugin>|<command>"
    Payload payload = nlohmann::json::object();
    Headers headers;
    std::string window_label;
    Resolver resolver;
    // The call's JSON text as it arrived, kept (moved, never copied) for the few readers that
    // must see what parsing folds away, such as a key given twice. Empty for a byte body.
    std::variant<std::monostate, Bytes, std::string> raw_json = std::monostate{};

    const nlohmann::json* json_payload() const { return std::get_if<nlohmann::json>(&payload); }
    std::string_view raw_json_text() const {
        if (const auto* bytes = std::get_if<Bytes>(&raw_json))
            return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
        if (const auto* text = std::get_if<std::string>(&raw_json))
            return *text;
        return {};
    }
    const Bytes* bytes_payload() const { return std::get_if<Bytes>(&payload); }
};

}  // namespace tessellarium

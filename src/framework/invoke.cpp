/*
 * Carries a command's result back to its caller and keeps the headers that go with a call. The
 * resolve and reject methods build a Reply and pass it to answer, where an atomic flag in the
 * shared State lets one through to the sink. State's destructor tests the same flag, so dropping
 * the last copy unanswered sends an error.
 */
#include "framework/invoke.h"

namespace tessellarium {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void Headers::add(std::string name, std::string value) {
    entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
    // The lambda reads name by reference, so old entries must go before add moves the string away.
    std::erase_if(entries_,
                  [&](const auto& entry) { return ascii_equal_ignoring_case(entry.first, name); });
    add(std::move(name), std::move(value));
}

// With duplicates the first one added is returned. The view points into the stored entry, so don't
// keep it across add or set.
std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (ascii_equal_ignoring_case(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

Bytes encode_framed_reply(const nlohmann::json& header, std::span<const std::uint8_t> body) {
    std::string header_text = header.dump();
    auto length = static_cast<std::uint32_t>(header_text.size());
    Bytes out;
    out.reserve(4 + header_text.size() + body.size());
    // Most significant byte first: a header of 300 bytes gives 0, 0, 1, 44.
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), header_text.begin(), header_text.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Resolver::State {
    std::string command;
    Sink sink;
    std::atomic<bool> answered{false};

    ~State() {
        if (!answered.exchange(true) && sink)
            sink(Reply::from_error("Command " + command + " ended without an answer"));
    }
};

Resolver::Resolver(std::string command, Sink sink) : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->sink = std::move(sink);
}

bool Resolver::answer(Reply reply) const {
    // exchange returns the old flag, so of two threads answering together one sees false and
    // reaches the sink. A resolver without state also returns false.
    if (!state_ || state_->answered.exchange(true))
        return false;
    if (state_->sink)
        state_->sink(std::move(reply));
    return true;
}

bool Resolver::resolve(nlohmann::json value) const {
    return answer(Reply::from_json(std::move(value)));
}

bool Resolver::resolve_ordered(const nlohmann::ordered_json& value) const {
    return answer(Reply::from_ordered_json(value));
}

bool Resolver::resolve_bytes(Bytes bytes) const {
    return answer(Reply::from_bytes(std::move(bytes)));
}

bool Resolver::resolve_framed(const nlohmann::json& header,
                              std::span<const std::uint8_t> body) const {
    return answer(Reply::from_bytes(encode_framed_reply(header, body)));
}

bool Resolver::reject(std::string error) const {
    return answer(Reply::from_error(std::move(error)));
}

bool Resolver::answered() const {
    return state_ && state_->answered.load();
}

}  // namespace tessellarium

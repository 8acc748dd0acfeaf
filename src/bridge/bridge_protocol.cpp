#include "bridge/bridge_protocol.h"

#include <limits>
#include <unordered_set>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace tessellarium::bridge {

namespace {

std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Builds the value of a request body while refusing what the library's own reader would let
// through: a key given twice (it would keep the last one silently) and nesting deeper than the
// writer can safely recurse.
class StrictJsonBuilder {
public:
    using json = nlohmann::json;

    explicit StrictJsonBuilder(json& root) : root_(root) {}

    bool null() { return place(json(nullptr)); }
    bool boolean(bool value) { return place(json(value)); }
    bool number_integer(json::number_integer_t value) { return place(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
    bool number_float(json::number_float_t value, const std::string&) { return place(json(value)); }
    bool string(json::string_t& value) { return place(json(std::move(value))); }
    bool binary(json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (stack_.size() >= request_depth_limit)
            return false;
        json* object = place_container(json::object());
        if (object == nullptr)
            return false;
        stack_.push_back(object);
        keys_.emplace_back();
        return true;
    }

    bool key(json::string_t& value) {
        if (!keys_.back().insert(value).second)
            return false;
        pending_key_ = &(*stack_.back())[value];
        return true;
    }

    bool end_object() {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        if (stack_.size() >= request_depth_limit)
            return false;
        json* array = place_container(json::array());
        if (array == nullptr)
            return false;
        stack_.push_back(array);
        keys_.emplace_back();
        return true;
    }

    bool end_array() {
        stack_.pop_back();
        keys_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    bool place(json value) { return place_container(std::move(value)) != nullptr; }

    json* place_container(json value) {
        if (stack_.empty()) {
            if (placed_root_)
                return nullptr;
            placed_root_ = true;
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *pending_key_ = std::move(value);
        return pending_key_;
    }

    json& root_;
    bool placed_root_ = false;
    std::vector<json*> stack_;
    std::vector<std::unordered_set<std::string>> keys_;
    json* pending_key_ = nullptr;
};

}  // namespace

Digest hmac_sha256(std::span<const unsigned char> key, std::span<const std::string_view> parts) {
    Digest digest{};
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest_name[] = "SHA256";
    OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0),
                               OSSL_PARAM_construct_end()};
    bool ok = context != nullptr && EVP_MAC_init(context, key.data(), key.size(), parameters) == 1;
    for (std::string_view part : parts) {
        auto bytes = bytes_of(part);
        ok = ok && EVP_MAC_update(context, bytes.data(), bytes.size()) == 1;
    }
    std::size_t written = 0;
    ok = ok && EVP_MAC_final(context, digest.data(), &written, digest.size()) == 1;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    if (!ok || written != digest.size())
        throw std::runtime_error("HMAC-SHA256 is not available");
    return digest;
}

bool equal_in_constant_time(std::span<const unsigned char> left,
                            std::span<const unsigned char> right) {
    if (left.size() != right.size())
        return false;
    return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

bool fill_random(std::span<unsigned char> buffer) {
    if (buffer.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    return RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) == 1;
}

LineAccumulator::State LineAccumulator::append(std::string_view chunk) {
    if (state_ != State::incomplete)
        return state_;
    std::size_t feed = chunk.find('\n');
    std::string_view before = feed == std::string_view::npos ? chunk : chunk.substr(0, feed);
    if (line_.size() + before.size() > limit_) {
        state_ = State::too_long;
        line_.clear();
        return state_;
    }
    line_.append(before);
    if (feed != std::string_view::npos) {
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        state_ = State::complete;
    }
    return state_;
}

LineAccumulator::State LineAccumulator::close() {
    if (state_ != State::incomplete)
        return state_;
    if (line_.empty()) {
        state_ = State::closed_without_line;
        return state_;
    }
    if (line_.back() == '\r')
        line_.pop_back();
    state_ = State::complete;
    return state_;
}

Hello parse_hello_line(std::string_view line) {
    Hello hello;
    // A carriage return left after the line rules means the line ended oddly ("\r\r\n"); it is
    // not taken as whitespace.
    if (line.find('\r') != std::string_view::npos)
        return hello;
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return hello;
    auto version = value.find("v");
    auto nonce = value.find("cn");
    if (version == value.end() || nonce == value.end() || !nonce->is_string())
        return hello;
    bool unsigned_32 = version->is_number_unsigned() &&
                       version->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    bool zero = version->is_number_integer() && version->get<std::int64_t>() == 0;
    if (!unsigned_32 && !zero)
        return hello;
    if (version->get<std::uint64_t>() != 1) {
        hello.outcome = HelloOutcome::unsupported;
        return hello;
    }
    const auto& client_nonce = nonce->get_ref<const std::string&>();
    if (!is_lower_hex(client_nonce, nonce_bytes * 2))
        return hello;
    hello.outcome = HelloOutcome::accepted;
    hello.client_nonce = client_nonce;
    return hello;
}

std::string server_proof(const Key& key, std::string_view client_nonce,
                         std::string_view server_nonce) {
    std::string_view parts[] = {server_tag, client_nonce, server_nonce};
    return hex_lower(hmac_sha256(key, parts));
}

std::string server_hello_line(std::string_view server_nonce, std::string_view proof) {
    std::string line = R"({"sn":")";
    line.append(server_nonce);
    line.append(R"(","proof":")");
    line.append(proof);
    line.append(R"("})");
    return line;
}

std::string request_mac(const Key& key, std::string_view server_nonce, std::string_view json) {
    std::string_view parts[] = {request_tag, server_nonce, json};
    return hex_lower(hmac_sha256(key, parts));
}

std::optional<RequestBody> parse_request_body(std::string_view json) {
    nlohmann::json value;
    StrictJsonBuilder builder(value);
    bool parsed = false;
    try {
        parsed =
            nlohmann::json::sax_parse(json, &builder, nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (!parsed || !value.is_object())
        return std::nullopt;

    RequestBody body;
    auto method = value.find("method");
    if (method == value.end() || !method->is_string())
        return std::nullopt;
    body.method = method->get<std::string>();
    if (body.method.empty() || body.method.size() > method_limit)
        return std::nullopt;

    auto params = value.find("params");
    if (params == value.end() || params->is_null())
        body.params = nlohmann::json::object();
    else
        body.params = std::move(*params);

    auto client = value.find("client");
    if (client != value.end() && !client->is_null()) {
        if (!client->is_string())
            return std::nullopt;
        const auto& text = client->get_ref<const std::string&>();
        if (text == "cli" || text == "mcp")
            body.client = text;
    }
    return body;
}

RequestCheck check_request_line(std::string_view line, const Key& key,
                                std::string_view server_nonce, std::size_t json_limit) {
    RequestCheck check;
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return check;
    std::string_view mac_text = line.substr(0, space);
    std::string_view json = line.substr(space + 1);
    if (json.size() > json_limit) {
        check.outcome = RequestOutcome::too_large;
        return check;
    }
    if (mac_text.size() != 64)
        return check;
    auto mac = hex_decode(mac_text);
    if (!mac)
        return check;
    std::string_view parts[] = {request_tag, server_nonce, json};
    Digest expected = hmac_sha256(key, parts);
    if (!equal_in_constant_time(*mac, expected))
        return check;
    auto body = parse_request_body(json);
    if (!body) {
        check.outcome = RequestOutcome::bad_request;
        return check;
    }
    check.outcome = RequestOutcome::accepted;
    check.body = std::move(*body);
    return check;
}

bool server_hello_proves_key(std::string_view line, const Key& key, std::string_view client_nonce) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return false;
    auto server_nonce = value.find("sn");
    auto proof = value.find("proof");
    if (server_nonce == value.end() || proof == value.end() || !server_nonce->is_string() ||
        !proof->is_string())
        return false;
    const auto& nonce_text = server_nonce->get_ref<const std::string&>();
    const auto& proof_text = proof->get_ref<const std::string&>();
    if (!is_lower_hex(nonce_text, nonce_bytes * 2) || proof_text.size() != 64)
        return false;
    auto proof_bytes = hex_decode(proof_text);
    if (!proof_bytes)
        return false;
    std::string_view parts[] = {server_tag, client_nonce, nonce_text};
    Digest expected = hmac_sha256(key, parts);
    return equal_in_constant_time(*proof_bytes, expected);
}

std::string serialize_pointer_file(const PointerFile& pointer) {
    nlohmann::ordered_json value;
    value["v"] = 1;
    value["endpoint"] = pointer.endpoint;
    value["key"] = hex_lower(pointer.key);
    return value.dump();
}

std::optional<PointerFile> parse_pointer_file(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    auto version = value.find("v");
    auto endpoint = value.find("endpoint");
    auto key = value.find("key");
    if (version == value.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != 1)
        return std::nullopt;
    if (endpoint == value.end() || !endpoint->is_string() || endpoint->get<std::string>().empty())
        return std::nullopt;
    if (key == value.end() || !key->is_string() || key->get<std::string>().size() != 64)
        return std::nullopt;
    auto key_bytes_decoded = hex_decode(key->get<std::string>());
    if (!key_bytes_decoded || key_bytes_decoded->size() != key_bytes)
        return std::nullopt;
    PointerFile pointer;
    pointer.endpoint = endpoint->get<std::string>();
    std::copy(key_bytes_decoded->begin(), key_bytes_decoded->end(), pointer.key.begin());
    return pointer;
}

}  // namespace tessellarium::bridge

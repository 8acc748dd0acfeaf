#pragma once

// The bridge's wire format: the pointer file, the hello and server hello lines, the authenticated
// request line and the fixed lines the server writes itself. Pure functions, no I/O, so that the
// server and its tests share one reading of every rule.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/hex.h"
#include "text/utf8.h"

namespace tessellarium::bridge {

inline constexpr std::size_t hello_line_limit = 4096;
inline constexpr std::size_t max_json = 16 * 1024 * 1024;
// 16 MiB of JSON, 64 hexadecimal digits of MAC and the space between them.
inline constexpr std::size_t request_line_limit = max_json + 64 + 1;
inline constexpr std::size_t method_limit = 64;
inline constexpr std::size_t nonce_bytes = 16;
inline constexpr std::size_t key_bytes = 32;
// Deeper request JSON is refused: the value is written out again for the front end, and writing
// is recursive.
inline constexpr std::size_t request_depth_limit = 256;

// The two three-letter tags keep a server proof from ever passing as a request MAC.
inline constexpr std::string_view server_tag = "zqs";
inline constexpr std::string_view request_tag = "zqr";

inline constexpr std::string_view unsupported_line = R"({"error":"unsupported","min":1,"max":1})";
inline constexpr std::string_view too_large_line = R"({"ok":false,"error":{"code":"too_large"}})";
inline constexpr std::string_view bad_request_line =
    R"({"ok":false,"error":{"code":"bad_request"}})";
inline constexpr std::string_view timeout_line = R"({"ok":false,"error":{"code":"timeout"}})";

using Key = std::array<unsigned char, key_bytes>;
using Digest = std::array<unsigned char, 32>;

using tessellarium::hex_decode;
using tessellarium::hex_lower;
using tessellarium::is_valid_utf8;

inline bool is_lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length && tessellarium::is_lower_hex(text);
}

Digest hmac_sha256(std::span<const unsigned char> key, std::span<const std::string_view> parts);
bool equal_in_constant_time(std::span<const unsigned char> left,
                            std::span<const unsigned char> right);
// Fills the buffer from the system random source; false when the source fails.
bool fill_random(std::span<unsigned char> buffer);

// Collects one line from a byte stream. The limit counts every byte before the line feed, a
// carriage return included; one carriage return right before the line feed is then dropped.
class LineAccumulator {
public:
    enum class State { incomplete, complete, too_long, closed_without_line };

    explicit LineAccumulator(std::size_t limit) : limit_(limit) {}

    // Bytes after the line feed are ignored: a connection carries one line each way.
    State append(std::string_view chunk);
    // The stream ended: bytes since the last line feed become the line.
    State close();
    State state() const { return state_; }
    // The line once complete (before that, at most its latest part).
    const std::string& line() const { return line_; }
    // Hands the line over without a copy; the reader is spent afterwards.
    std::string take_line() { return std::move(line_); }

private:
    static constexpr std::size_t part_bytes = 64 * 1024;

    void finish();

    std::size_t limit_;
    std::size_t size_ = 0;
    std::vector<std::string> parts_;
    std::string line_;
    State state_ = State::incomplete;
};

enum class HelloOutcome { accepted, close, unsupported };

struct Hello {
    HelloOutcome outcome = HelloOutcome::close;
    std::string client_nonce;
};

Hello parse_hello_line(std::string_view line);

std::string server_proof(const Key& key, std::string_view client_nonce,
                         std::string_view server_nonce);
std::string server_hello_line(std::string_view server_nonce, std::string_view proof);
std::string request_mac(const Key& key, std::string_view server_nonce, std::string_view json);

struct RequestBody {
    std::string method;
    std::optional<std::string> client;

    // The params value's JSON text exactly as the client sent it; "{}" when absent or null. It is
    // handed to the front end as it stands, so a large note is neither rebuilt nor re-escaped.
    std::string_view params() const;

    // The request's text, kept whole so that params can point into it without a copy.
    std::string source;
    std::size_t params_begin = 0;
    std::size_t params_end = 0;
};

// Nothing when the text is not a valid request body: not JSON, not an object, a key given twice at
// any depth, nesting deeper than the limit, a number too large for a double, a method of 0 or
// more than 64 bytes, wrong types.
std::optional<RequestBody> parse_request_body(std::string json);

enum class RequestOutcome { accepted, close, too_large, bad_request };

struct RequestCheck {
    RequestOutcome outcome = RequestOutcome::close;
    RequestBody body;
};

// Checks a whole request line (already read within its limit) against the connection's key and
// server nonce. Nothing after the MAC is parsed unless the MAC matches. The line is taken by value
// so that the server can hand over the one it read instead of copying it.
RequestCheck check_request_line(std::string line, const Key& key, std::string_view server_nonce,
                                std::size_t json_limit = max_json);

// The server hello as a client reads it; nothing unless it has the expected shape and proof.
bool server_hello_proves_key(std::string_view line, const Key& key, std::string_view client_nonce);

struct PointerFile {
    std::string endpoint;
    Key key{};
};

std::string serialize_pointer_file(const PointerFile& pointer);
std::optional<PointerFile> parse_pointer_file(std::string_view text);

}  // namespace tessellarium::bridge

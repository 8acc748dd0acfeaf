// clip_fetch: downloads one web page, picture or calendar feed for the front end, which cannot
// fetch foreign origins itself. The address comes from content the user pasted or clipped, so
// every hop is checked against the address guard and the connection is pinned to the address
// that was checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net_guard/net_guard.h"

namespace tessellarium::clip_fetch {

enum class ClipFetchKind { page, image, calendar };

// Only the three exact lowercase words.
std::optional<ClipFetchKind> parse_clip_fetch_kind(std::string_view kind);

// Trims Unicode white space and parses an absolute http or https URL without credentials and
// with a host. Answers its normalised form (lowercase scheme and host, punycode, no default
// port), or nothing.
std::optional<std::string> parse_fetch_url(std::string_view text);

// Whether the media type of a Content-Type value (before any ';', trimmed, ASCII lowercased) is
// one the kind takes.
bool accepts_content_type(ClipFetchKind kind, std::string_view content_type);

struct ClipFetchHeader {
    std::string content_type;
    std::string url;
};

// The framed reply: 4-byte big-endian header length, the header as JSON, then the body.
std::vector<std::uint8_t> encode_clip_fetch_frame(const ClipFetchHeader& header,
                                                  const std::vector<std::uint8_t>& body);

// The frame on success, else one of the error words ("bad-request", "bad-url", "dns",
// "blocked-address", "tls", "network", "no-https", "status:<code>", "too-many-redirects",
// "bad-redirect", "wrong-type", "too-large", "timeout").
struct ClipFetchResult {
    std::variant<std::vector<std::uint8_t>, std::string> value;

    bool ok() const { return value.index() == 0; }
    const std::vector<std::uint8_t>& frame() const { return std::get<0>(value); }
    const std::string& error() const { return std::get<1>(value); }
};

// Blocks the calling thread (run it on the blocking pool) for at most the 20-second limit; work
// still in flight when the limit passes is abandoned.
ClipFetchResult clip_fetch(std::string_view url, std::string_view kind);

#if TESSELLARIUM_TEST_BUILD
// Test builds only: lets the fetch tests reach servers on this machine.
struct TestReach {
    // Loopback addresses pass the address guard (they still face the port rule).
    bool allow_loopback = false;
    // Names answered without the system resolver.
    std::map<std::string, std::vector<net_guard::IpAddress>> host_addresses;
    std::chrono::milliseconds time_limit{20000};
};
void set_test_reach(TestReach reach);
#endif

}  // namespace tessellarium::clip_fetch

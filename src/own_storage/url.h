// A WHATWG URL parser for absolute http and https addresses, the only forms the storage code
// reads or builds. It follows the URL Standard's state machine for special schemes, including its
// host rules: international names through UTS 46 (libidn2), every IPv4 notation (127.1, 0x7f.1,
// 017700000001) and IPv6 with embedded dotted quads. Relative references, other schemes and a
// base URL are out of its reach and fail.
#pragma once

#include "net_guard/net_guard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellarium::own_storage {

enum class HostKind { domain, ipv4, ipv6 };

struct ParsedUrl {
    std::string scheme;    // "http" or "https"
    std::string username;  // percent-encoded as the parser keeps it
    std::string password;
    HostKind host_kind = HostKind::domain;
    std::string host;  // domain in ASCII, dotted quad, or "[" canonical IPv6 "]"
    std::optional<net_guard::IpAddress> address;  // for the two IP kinds
    std::optional<std::uint16_t> port;            // absent for the scheme's default port
    std::string path;                             // serialised, always begins with "/"
    std::optional<std::string> query;             // without the "?"
    std::optional<std::string> fragment;          // without the "#"

    // The serialised URL (the Standard's href).
    std::string href() const;
    // The host followed by ":" and the port when there is one.
    std::string authority() const;
};

// Parses an absolute http or https URL; nothing when the Standard's parser would fail.
std::optional<ParsedUrl> parse_url(std::string_view input);

// Host parsing of the Standard for special schemes: the input is the host text as it appears in
// the URL (percent escapes and brackets included).
struct ParsedHost {
    HostKind kind;
    std::string text;
    std::optional<net_guard::IpAddress> address;
};
std::optional<ParsedHost> parse_host(std::string_view input);

// Each "%" and two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tessellarium::own_storage

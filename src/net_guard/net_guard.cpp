/*
 * Decides whether an outbound connection may go to a given address and port. Text, socket
 * addresses and resolver answers are all turned into IpAddress, whose bytes stay in network order,
 * and the range tests work on those bytes. check_destination joins the rules: blocked ranges
 * first, then the machine's own interface addresses, then the port. Nothing is cached between
 * calls, so interfaces are listed again for each address that gets past the range test.
 */
#include "net_guard/net_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace tessellarium::net_guard {

namespace {

constexpr std::uint16_t bad_ports[] = {
    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,    25,   37,
    42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,   109,  110,
    111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,   389,  427,
    465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,   556,  563,
    587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,  4045, 4190,
    5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
};

// Joins two bytes into one of the eight 16-bit groups, high byte first: bytes 0x20 and 0x02 at
// index 0 give 0x2002. The index must be 0 to 7.
std::uint16_t group(const Ipv6Address& address, int index) {
    return static_cast<std::uint16_t>(address[2 * index] << 8 | address[2 * index + 1]);
}

// The range is half open: from is tested, to is not.
bool all_zero(const Ipv6Address& address, int from, int to) {
    return std::all_of(address.begin() + from, address.begin() + to,
                       [](std::uint8_t byte) { return byte == 0; });
}

Ipv4Address bytes_at(const Ipv6Address& address, int offset) {
    return {address[offset], address[offset + 1], address[offset + 2], address[offset + 3]};
}

bool in_ipv4_range(const Ipv4Address& address, Ipv4Address base, int prefix_length) {
    std::uint32_t value =
        std::uint32_t(address[0]) << 24 | address[1] << 16 | address[2] << 8 | address[3];
    std::uint32_t start = std::uint32_t(base[0]) << 24 | base[1] << 16 | base[2] << 8 | base[3];
    // A zero prefix is handled apart because shifting a 32-bit value by 32 is undefined.
    std::uint32_t mask = prefix_length == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix_length);
    return (value & mask) == (start & mask);
}

// Walks the bits from the most significant one, so prefixes need not end on a byte boundary. With
// fe80::/9, fec0::1 matches: the first byte is equal, and the ninth bit is 1 in both 0xC0 and
// 0x80.
bool in_ipv6_prefix(const Ipv6Address& address, const Ipv6Address& base, int prefix_length) {
    for (int bit = 0; bit < prefix_length; ++bit) {
        int byte = bit / 8;
        int shift = 7 - bit % 8;
        if (((address[byte] >> shift) & 1) != ((base[byte] >> shift) & 1)) {
            return false;
        }
    }
    return true;
}

// Groups that are not listed stay zero, so {0xfc00} means fc00::. More than eight groups would
// write past the array.
Ipv6Address ipv6_of(std::initializer_list<std::uint16_t> groups) {
    Ipv6Address result{};
    int index = 0;
    for (std::uint16_t value : groups) {
        result[2 * index] = static_cast<std::uint8_t>(value >> 8);
        result[2 * index + 1] = static_cast<std::uint8_t>(value);
        ++index;
    }
    return result;
}

}  // namespace

std::string IpAddress::to_string() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (is_ipv4()) {
        inet_ntop(AF_INET, ipv4().data(), buffer, sizeof buffer);
    } else {
        inet_ntop(AF_INET6, ipv6().data(), buffer, sizeof buffer);
    }
    return buffer;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    // inet_pton reads up to a terminating null, which the view may lack.
    std::string copy(text);
    Ipv4Address ipv4{};
    if (inet_pton(AF_INET, copy.c_str(), ipv4.data()) == 1) {
        return IpAddress{ipv4};
    }
    Ipv6Address ipv6{};
    if (inet_pton(AF_INET6, copy.c_str(), ipv6.data()) == 1) {
        return IpAddress{ipv6};
    }
    return std::nullopt;
}

IpAddress IpAddress::from_sockaddr_in(const sockaddr_in& address) {
    Ipv4Address bytes{};
    // sin_addr is already in network order, so a plain copy puts the first part of the dotted quad
    // in bytes[0] without swapping.
    std::memcpy(bytes.data(), &address.sin_addr, 4);
    return IpAddress{bytes};
}

// Only the 16 address bytes are kept. The scope id is dropped, so the same link-local address on
// two interfaces compares equal.
IpAddress IpAddress::from_sockaddr_in6(const sockaddr_in6& address) {
    Ipv6Address bytes{};
    std::memcpy(bytes.data(), &address.sin6_addr, 16);
    return IpAddress{bytes};
}

std::optional<SocketEndpoint> socket_endpoint(int family, const sockaddr* address,
                                              std::size_t length) {
    // The length is tested before the cast so that a short buffer is not read past its end.
    if (family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        return SocketEndpoint{IpAddress::from_sockaddr_in(*ipv4), ntohs(ipv4->sin_port)};
    }
    if (family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        return SocketEndpoint{IpAddress::from_sockaddr_in6(*ipv6), ntohs(ipv6->sin6_port)};
    }
    return std::nullopt;
}

bool is_bad_port(std::uint16_t port) {
    return port == 0 ||
           std::find(std::begin(bad_ports), std::end(bad_ports), port) != std::end(bad_ports);
}

// Tests the forms in turn and returns the four IPv4 bytes from where each scheme stores them.
// Callers judge the result in place of the IPv6 address, so a form added here also changes what
// is_blocked_address decides.
std::optional<Ipv4Address> embedded_ipv4(const Ipv6Address& address) {
    // ::ffff:a.b.c.d
    if (all_zero(address, 0, 10) && address[10] == 0xFF && address[11] == 0xFF) {
        return bytes_at(address, 12);
    }
    // ::a.b.c.d, except :: and ::1 which are IPv6's own
    if (all_zero(address, 0, 12)) {
        bool unspecified_or_loopback =
            address[12] == 0 && address[13] == 0 && address[14] == 0 && address[15] <= 1;
        if (unspecified_or_loopback) {
            return std::nullopt;
        }
        return bytes_at(address, 12);
    }
    // ::ffff:0:a.b.c.d
    if (all_zero(address, 0, 8) && group(address, 4) == 0xFFFF && group(address, 5) == 0) {
        return bytes_at(address, 12);
    }
    // 2002:aabb:ccdd::/48
    if (group(address, 0) == 0x2002) {
        // The address follows the first group: 2002:c0a8:0101::1 has c0 a8 01 01 in bytes 2 to 5,
        // which is 192.168.1.1.
        return bytes_at(address, 2);
    }
    // Teredo keeps the client address inverted in the last 32 bits.
    if (group(address, 0) == 0x2001 && group(address, 1) == 0) {
        Ipv4Address client = bytes_at(address, 12);
        for (auto& byte : client) {
            // The complement is computed as an int, so it is cut back to one byte: 0xF7 becomes
            // 0x08, and f7f7:f7f7 gives 8.8.8.8.
            byte = static_cast<std::uint8_t>(~byte);
        }
        return client;
    }
    // 64:ff9b::/96
    if (group(address, 0) == 0x0064 && group(address, 1) == 0xFF9B && all_zero(address, 4, 12)) {
        return bytes_at(address, 12);
    }
    return std::nullopt;
}

bool is_blocked_ipv4(const Ipv4Address& address) {
    struct Range {
        Ipv4Address base;
        int prefix_length;
    };
    static constexpr Range ranges[] = {
        {{0, 0, 0, 0}, 8},     {{10, 0, 0, 0}, 8},      {{100, 64, 0, 0}, 10},
        {{127, 0, 0, 0}, 8},   {{169, 254, 0, 0}, 16},  {{172, 16, 0, 0}, 12},
        {{192, 0, 0, 0}, 24},  {{192, 0, 2, 0}, 24},    {{192, 168, 0, 0}, 16},
        {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24},
        {{224, 0, 0, 0}, 4},   {{240, 0, 0, 0}, 4},
    };
    return std::any_of(std::begin(ranges), std::end(ranges), [&](const Range& range) {
        return in_ipv4_range(address, range.base, range.prefix_length);
    });
}

bool is_blocked_address(const IpAddress& address) {
    if (address.is_ipv4()) {
        return is_blocked_ipv4(address.ipv4());
    }
    const Ipv6Address& ipv6 = address.ipv6();
    if (auto carried = embedded_ipv4(ipv6)) {
        return is_blocked_ipv4(*carried);
    }
    // Both :: and ::1 get this far because embedded_ipv4 returns nothing for them, and the prefix
    // table below does not list them.
    if (all_zero(ipv6, 0, 15) && ipv6[15] <= 1) {
        return true;
    }
    struct Prefix {
        Ipv6Address base;
        int prefix_length;
    };
    static const Prefix prefixes[] = {
        {ipv6_of({0xfc00}), 7},                   // unique local
        {ipv6_of({0xff00}), 8},                   // multicast
        {ipv6_of({0xfe80}), 9},                   // link-local and the old site-local
        {ipv6_of({0x0064, 0xff9b, 0x0001}), 48},  // local-use NAT64
        {ipv6_of({0x0100}), 64},                  // discard-only
        {ipv6_of({0x2001, 0x0db8}), 32},          // documentation
    };
    return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const Prefix& prefix) {
        return in_ipv6_prefix(ipv6, prefix.base, prefix.prefix_length);
    });
}

std::optional<std::vector<IpAddress>> interface_addresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<IpAddress> result;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs may list an interface that has no address, with a null pointer here.
        if (!entry->ifa_addr) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            result.push_back(
                IpAddress::from_sockaddr_in(*reinterpret_cast<sockaddr_in*>(entry->ifa_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            result.push_back(
                IpAddress::from_sockaddr_in6(*reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)));
        }
    }
    // The result holds copies of the bytes, so the list can be released before returning.
    freeifaddrs(list);
    return result;
}

bool belongs_to_this_machine(const IpAddress& address,
                             const std::optional<std::vector<IpAddress>>& interfaces) {
    if (!interfaces) {
        return true;
    }
    IpAddress candidate = address;
    if (address.is_ipv6()) {
        const Ipv6Address& ipv6 = address.ipv6();
        // Only the mapped form is unwrapped. Other transition forms are compared as IPv6
        // addresses.
        if (all_zero(ipv6, 0, 10) && ipv6[10] == 0xFF && ipv6[11] == 0xFF) {
            candidate = IpAddress{bytes_at(ipv6, 12)};
        }
    }
    return std::find(interfaces->begin(), interfaces->end(), candidate) != interfaces->end();
}

bool belongs_to_this_machine(const IpAddress& address) {
    return belongs_to_this_machine(address, interface_addresses());
}

std::optional<Refusal> check_destination(const IpAddress& address, std::uint16_t port) {
    if (is_blocked_address(address)) {
        return Refusal::blocked_range;
    }
    if (belongs_to_this_machine(address)) {
        return Refusal::this_machine;
    }
    if (is_bad_port(port)) {
        return Refusal::bad_port;
    }
    return std::nullopt;
}

std::optional<std::vector<IpAddress>> resolve_host(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may repeat each address once for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0) {
        return std::nullopt;
    }
    std::vector<IpAddress> result;
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        std::optional<IpAddress> address;
        if (entry->ai_family == AF_INET) {
            address = IpAddress::from_sockaddr_in(*reinterpret_cast<sockaddr_in*>(entry->ai_addr));
        } else if (entry->ai_family == AF_INET6) {
            address =
                IpAddress::from_sockaddr_in6(*reinterpret_cast<sockaddr_in6*>(entry->ai_addr));
        }
        // The search keeps the first occurrence, so the resolver's order of preference survives.
        if (address && std::find(result.begin(), result.end(), *address) == result.end()) {
            result.push_back(*address);
        }
    }
    freeaddrinfo(answer);
    return result;
}

}  // namespace tessellarium::net_guard

// Address rules for every outbound request whose target comes from outside input: the web fetch
// and the own-storage sender both refuse the local machine, private and special-purpose ranges and
// the ports browsers refuse.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessellarium::net_guard {

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;

// One IP address, either family.
struct IpAddress {
    std::variant<Ipv4Address, Ipv6Address> value;

    bool is_ipv4() const { return std::holds_alternative<Ipv4Address>(value); }
    bool is_ipv6() const { return std::holds_alternative<Ipv6Address>(value); }
    const Ipv4Address& ipv4() const { return std::get<Ipv4Address>(value); }
    const Ipv6Address& ipv6() const { return std::get<Ipv6Address>(value); }
    bool operator==(const IpAddress&) const = default;

    // Dotted quad, or the usual compressed IPv6 form without brackets.
    std::string to_string() const;
    // Literal text in either family; IPv6 may be given with or without brackets.
    static std::optional<IpAddress> parse(std::string_view text);
    static IpAddress from_sockaddr_in(const sockaddr_in& address);
    static IpAddress from_sockaddr_in6(const sockaddr_in6& address);
};

// The address and port of an IPv4 or IPv6 socket address of at least its family's size; nothing for
// any other family or a short one. Connection guards read the address a socket is about to use.
struct SocketEndpoint {
    IpAddress address;
    std::uint16_t port = 0;
};
std::optional<SocketEndpoint> socket_endpoint(int family, const sockaddr* address,
                                              std::size_t length);

// Port 0 and the ports of the WHATWG Fetch bad-port list.
bool is_bad_port(std::uint16_t port);

// The IPv4 address an IPv6 address carries under the transition schemes (mapped, compatible,
// translated, 6to4, Teredo, NAT64), if any.
std::optional<Ipv4Address> embedded_ipv4(const Ipv6Address& address);

bool is_blocked_ipv4(const Ipv4Address& address);

// Loopback, unspecified, private, link-local, multicast, documentation and the other
// special-purpose ranges. An IPv6 address that carries an IPv4 address is judged by that one.
bool is_blocked_address(const IpAddress& address);

// The addresses assigned to this machine's interfaces, or nothing when they cannot be listed.
std::optional<std::vector<IpAddress>> interface_addresses();

// True when the address is assigned to one of this machine's interfaces (an IPv4-mapped IPv6
// address counts as its IPv4 address). When the interfaces cannot be listed the answer is true:
// an address we cannot rule out is treated as ours.
bool belongs_to_this_machine(const IpAddress& address);
bool belongs_to_this_machine(const IpAddress& address,
                             const std::optional<std::vector<IpAddress>>& interfaces);

// Why an address was refused, or nothing when it may be reached.
enum class Refusal { blocked_range, this_machine, bad_port };
std::optional<Refusal> check_destination(const IpAddress& address, std::uint16_t port);

// Resolves a host name to every address the system resolver gives, in its order, without
// duplicates. Nothing on a resolution error; an empty list when the answer held no address.
std::optional<std::vector<IpAddress>> resolve_host(const std::string& host);

}  // namespace tessellarium::net_guard

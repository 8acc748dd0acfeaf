/*
 * Checks the address rules with tables of literal addresses and, for the own-machine rule, with
 * the interfaces of the host that runs the tests. The tables need no network, but the interface
 * tests need a host that can list its addresses and has loopback up. One test also binds a real
 * socket with IP_FREEBIND, which ties it to Linux.
 */
#include "net_guard/net_guard.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tessellarium::net_guard {
namespace {

IpAddress address_of(const char* text) {
    auto parsed = IpAddress::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IpAddress{Ipv4Address{}});
}

TEST(NetGuard, BlockedAddressTable) {
    struct Case {
        const char* address;
        bool blocked;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.1.2", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"100.64.0.1", true},
        {"100.128.0.1", false},
        {"169.254.169.254", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.0.0.8", true},
        {"192.0.2.1", true},
        {"192.168.0.1", true},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"198.20.0.1", false},
        {"198.51.100.7", true},
        {"203.0.113.9", true},
        {"224.0.0.1", true},
        {"255.255.255.255", true},
        {"93.184.216.34", false},
        {"8.8.8.8", false},
        {"[::1]", true},
        {"::", true},
        {"[::ffff:192.168.0.1]", true},
        {"::ffff:8.8.8.8", false},
        {"::10.0.0.1", true},
        {"::ffff:0:127.0.0.1", true},
        {"2002:c0a8:0101::1", true},
        {"2002:0808:0808::1", false},
        {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", false},  // Teredo client 8.8.8.8
        {"2001:0:4136:e378:8000:63bf:3f57:fffe", true},   // Teredo client 192.168.0.1
        {"64:ff9b::10.0.0.1", true},
        {"64:ff9b::8.8.8.8", false},
        {"64:ff9b:1::1", true},
        {"[fd00::1]", true},
        {"fc00::1", true},
        {"ff02::1", true},
        {"fe80::1", true},
        {"fec0::1", true},
        {"100::1", true},
        {"2001:db8::1", true},
        {"2606:4700::1111", false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(is_blocked_address(address_of(entry.address)), entry.blocked) << entry.address;
    }
}

TEST(NetGuard, EmbeddedIpv4Rules) {
    struct Case {
        const char* address;
        std::optional<Ipv4Address> carried;
    };
    const Case cases[] = {
        {"::ffff:1.2.3.4", Ipv4Address{1, 2, 3, 4}},
        {"::1.2.3.4", Ipv4Address{1, 2, 3, 4}},
        {"::", std::nullopt},
        {"::1", std::nullopt},
        {"::2", Ipv4Address{0, 0, 0, 2}},
        {"::ffff:0:1.2.3.4", Ipv4Address{1, 2, 3, 4}},
        {"2002:0102:0304::", Ipv4Address{1, 2, 3, 4}},
        {"2001:0:1:2:3:4:fefd:fcfb", Ipv4Address{1, 2, 3, 4}},
        {"2001:1::fefd:fcfb", std::nullopt},
        {"64:ff9b::1.2.3.4", Ipv4Address{1, 2, 3, 4}},
        {"64:ff9b:0:0:1::1.2.3.4", std::nullopt},
        {"2606:4700::1111", std::nullopt},
    };
    for (const Case& entry : cases) {
        // ipv6() throws when the value holds an IPv4 address, so every row here must be IPv6 text.
        EXPECT_EQ(embedded_ipv4(address_of(entry.address).ipv6()), entry.carried) << entry.address;
    }
}

TEST(NetGuard, SocketEndpointReadsBothFamiliesAndRefusesShortOnes) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(8443);
    ipv4.sin_addr.s_addr = htonl(0x7f000001);
    auto read = socket_endpoint(AF_INET, reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address.to_string(), "127.0.0.1");
    EXPECT_EQ(read->port, 8443);
    EXPECT_FALSE(socket_endpoint(AF_INET, reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4 - 1));
    // The buffer is large enough here, so it is the family argument alone that causes the refusal.
    EXPECT_FALSE(socket_endpoint(AF_UNIX, reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4));

    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(443);
    ipv6.sin6_addr.s6_addr[15] = 1;
    read = socket_endpoint(AF_INET6, reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->address.to_string(), "::1");
    EXPECT_EQ(read->port, 443);
}

TEST(NetGuard, BadPorts) {
    // 0 is not in the port table and is refused by its own test; 10080 is the table's last entry.
    for (std::uint16_t port : {0, 1, 21, 22, 25, 53, 587, 6000, 6697, 10080}) {
        EXPECT_TRUE(is_bad_port(port)) << port;
    }
    // 24 lies between the listed 23 and 25, and 10081 just past the end, so a range test in place
    // of the exact list would fail here.
    for (std::uint16_t port : {80, 443, 8080, 8443, 65535, 10081, 24}) {
        EXPECT_FALSE(is_bad_port(port)) << port;
    }
}

TEST(NetGuard, OwnMachineComparesWithInterfaceAddresses) {
    auto interfaces = interface_addresses();
    ASSERT_TRUE(interfaces);
    ASSERT_FALSE(interfaces->empty());
    for (const IpAddress& address : *interfaces) {
        EXPECT_TRUE(belongs_to_this_machine(address, interfaces)) << address.to_string();
        if (address.is_ipv4()) {
            // The same address in mapped form must be recognised too, since a dual-stack socket
            // reports IPv4 peers that way.
            auto mapped = address_of(("::ffff:" + address.to_string()).c_str());
            EXPECT_TRUE(belongs_to_this_machine(mapped, interfaces)) << address.to_string();
        }
    }
    EXPECT_TRUE(belongs_to_this_machine(address_of("127.0.0.1")));
    // Both addresses come from documentation ranges, which no real interface should carry.
    EXPECT_FALSE(belongs_to_this_machine(address_of("192.0.2.77"), interfaces));
    EXPECT_FALSE(belongs_to_this_machine(address_of("2001:db8::77"), interfaces));
    // Without an interface list nothing can be ruled out.
    EXPECT_TRUE(belongs_to_this_machine(address_of("8.8.8.8"), std::nullopt));
}

// A bind with non-local binding allowed succeeds for any address, which is why a bind cannot
// tell whether an address is ours.
TEST(NetGuard, OwnMachineIsNotFooledByNonLocalBind) {
    int socket_descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(socket_descriptor, 0);
    int on = 1;
    // IP_FREEBIND lets bind accept an address that no interface has.
    ASSERT_EQ(setsockopt(socket_descriptor, IPPROTO_IP, IP_FREEBIND, &on, sizeof on), 0);
    sockaddr_in foreign{};
    foreign.sin_family = AF_INET;
    foreign.sin_addr.s_addr = htonl(0x08080808);
    int bound = bind(socket_descriptor, reinterpret_cast<sockaddr*>(&foreign), sizeof foreign);
    // Closed before the assertion, because a failing ASSERT_EQ returns at once and would leak the
    // descriptor.
    close(socket_descriptor);
    ASSERT_EQ(bound, 0) << "bind with IP_FREEBIND failed: " << std::strerror(errno);
    EXPECT_FALSE(belongs_to_this_machine(address_of("8.8.8.8")));
}

TEST(NetGuard, CheckDestinationOrder) {
    // Loopback is also an interface address, so this result shows that the range rule is asked
    // first.
    EXPECT_EQ(check_destination(address_of("127.0.0.1"), 443), Refusal::blocked_range);
    EXPECT_EQ(check_destination(address_of("8.8.8.8"), 25), Refusal::bad_port);
    EXPECT_EQ(check_destination(address_of("8.8.8.8"), 0), Refusal::bad_port);
    EXPECT_EQ(check_destination(address_of("8.8.8.8"), 443), std::nullopt);
    auto interfaces = interface_addresses();
    ASSERT_TRUE(interfaces);
    for (const IpAddress& address : *interfaces) {
        // Private and loopback addresses stop at the range rule, so only public interface
        // addresses can show this_machine. On a host without one the loop asserts nothing.
        if (!is_blocked_address(address)) {
            EXPECT_EQ(check_destination(address, 443), Refusal::this_machine)
                << address.to_string();
        }
    }
}

TEST(NetGuard, ResolvesLiteralsAndLocalNames) {
    // A numeric address is converted without asking a name server.
    auto literal = resolve_host("192.0.2.1");
    ASSERT_TRUE(literal);
    ASSERT_EQ(literal->size(), 1u);
    EXPECT_EQ(literal->front(), address_of("192.0.2.1"));
    auto local = resolve_host("localhost");
    ASSERT_TRUE(local);
    // localhost may give IPv4, IPv6 or both, depending on the host, so only a non-empty answer is
    // required.
    EXPECT_FALSE(local->empty());
}

}  // namespace
}  // namespace tessellarium::net_guard

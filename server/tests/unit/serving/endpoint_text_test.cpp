/*
 * Checks how socket addresses are turned into text, first from addresses built by hand and then
 * from a real socket. The two helpers fill a sockaddr_storage from readable text, and the rows
 * compare the result for IPv4, IPv6, mapped and scoped addresses. Where no address can be given,
 * the text is empty.
 */
#include "serving/endpoint_text.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace defview {
namespace {

sockaddr_storage v4(const char* address, std::uint16_t port) {
    sockaddr_storage storage{};
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    // A mistyped address in a row is reported here but does not stop the test.
    EXPECT_EQ(inet_pton(AF_INET, address, &in.sin_addr), 1) << address;
    return storage;
}

sockaddr_storage v6(const char* address, std::uint16_t port, std::uint32_t scope = 0) {
    sockaddr_storage storage{};
    auto& in = reinterpret_cast<sockaddr_in6&>(storage);
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    // The scope is an interface index in host byte order, so unlike the port it is not converted.
    in.sin6_scope_id = scope;
    EXPECT_EQ(inet_pton(AF_INET6, address, &in.sin6_addr), 1) << address;
    return storage;
}

TEST(EndpointText, EveryFormOfAddress) {
    // The index of the loopback interface is looked up, as the rows need the number that belongs
    // to the name "lo".
    const unsigned loopback = if_nametoindex("lo");
    ASSERT_NE(loopback, 0u);
    // Meant to match no interface, so the text has to fall back to the number.
    const std::uint32_t noInterface = 999999;
    struct Case {
        const char* why;
        sockaddr_storage address;
        std::string text;
    };
    // Only the ::ffff: form is shown as IPv4. A scope is given by name for link-local addresses
    // and by number for others, even if an interface has that index.
    const Case cases[] = {
        {"v4", v4("192.0.2.7", 8080), "192.0.2.7:8080"},
        {"v4 any, port 0", v4("0.0.0.0", 0), "0.0.0.0:0"},
        {"v4 highest port", v4("255.255.255.255", 65535), "255.255.255.255:65535"},
        {"v6 loopback", v6("::1", 5678), "[::1]:5678"},
        {"v6 shortened", v6("2001:db8:0:0:0:0:0:1", 80), "[2001:db8::1]:80"},
        {"v6 any", v6("::", 80), "[::]:80"},
        {"v4-mapped shows as v4", v6("::ffff:127.0.0.1", 443), "127.0.0.1:443"},
        {"v4-compatible stays v6", v6("::127.0.0.1", 443), "[::127.0.0.1]:443"},
        {"scope of a global address by number", v6("2001:db8::1", 80, 3), "[2001:db8::1%3]:80"},
        {"link-local scope by interface name", v6("fe80::1", 80, loopback), "[fe80::1%lo]:80"},
        {"link-local scope without interface by number", v6("fe80::1", 80, noInterface), "[fe80::1%999999]:80"},
        {"multicast link-local scope by name", v6("ff02::1", 80, loopback), "[ff02::1%lo]:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(endpointText(c.address), c.text);
    }
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    EXPECT_EQ(endpointText(unix), "");
}

TEST(EndpointText, SocketAddresses) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // Port 0 lets the system choose a free port, so the test cannot clash with one in use.
    sockaddr_storage bound = v4("127.0.0.1", 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof(sockaddr_in)), 0);
    const std::string local = localAddressText(fd);
    EXPECT_EQ(local.rfind("127.0.0.1:", 0), 0u) << local;
    // The chosen port must appear, which shows that the text comes from the socket and not from
    // the address asked for.
    EXPECT_NE(local, "127.0.0.1:0");
    ::close(fd);
    EXPECT_EQ(localAddressText(-1), "");
}

}  // namespace
}  // namespace defview

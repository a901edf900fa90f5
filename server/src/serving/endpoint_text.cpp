/*
 * Turns socket addresses into text and reads the address or port a descriptor is bound to.
 * endpointText() picks the formatter by address family, and an IPv6 address that wraps an IPv4 one
 * is passed on to the IPv4 formatter. localAddressText() and localPort() both ask the kernel
 * through boundAddress() and turn its failure into an empty string or -1.
 */
#include "serving/endpoint_text.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace defview {

namespace {

bool isV4Mapped(const in6_addr& address) {
    static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.s6_addr, kPrefix, sizeof kPrefix) == 0;
}

std::string v4Text(const void* address, std::uint16_t port) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

// A link-local scope is named by its interface when the interface is there, any other by number.
std::string scopeText(const in6_addr& address, std::uint32_t scope) {
    const unsigned char* bytes = address.s6_addr;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match and fec0 does not.
    const bool linkLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
    // The low four bits of the second byte are the multicast scope and the high four are flags, so
    // ff02 and ff12 both match.
    const bool multicastLinkLocal = bytes[0] == 0xff && (bytes[1] & 0x0f) == 0x02;
    char name[IF_NAMESIZE] = {};
    if ((linkLocal || multicastLinkLocal) && ::if_indextoname(scope, name) != nullptr) return name;
    return std::to_string(scope);
}

std::string v6Text(const sockaddr_in6& address) {
    const std::uint16_t port = ntohs(address.sin6_port);
    if (isV4Mapped(address.sin6_addr)) return v4Text(address.sin6_addr.s6_addr + 12, port);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
    // The brackets keep the port's colon apart from those of the address.
    std::string out = "[";
    out.append(text);
    if (address.sin6_scope_id != 0) out.append("%").append(scopeText(address.sin6_addr, address.sin6_scope_id));
    return out + "]:" + std::to_string(port);
}

bool boundAddress(int fd, sockaddr_storage& address) {
    socklen_t length = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

}  // namespace

std::string endpointText(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return v4Text(&v4.sin_addr, ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) return v6Text(reinterpret_cast<const sockaddr_in6&>(address));
    return {};
}

// Formatted only when a log line needs it.
std::string localAddressText(int fd) {
    sockaddr_storage address{};
    return boundAddress(fd, address) ? endpointText(address) : std::string();
}

int localPort(int fd) {
    sockaddr_storage address{};
    if (!boundAddress(fd, address)) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    return -1;
}

}  // namespace defview

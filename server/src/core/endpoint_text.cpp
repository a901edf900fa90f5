/*
 * Turns socket addresses into text. The peer and local lookups share one helper, which takes the
 * system call to use, and both end in endpointText().
 */
#include "core/endpoint_text.hpp"

#include <sys/socket.h>

namespace defview {

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    std::string port = std::to_string(endpoint.port());
    if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
    return address.to_string() + ":" + port;
}

namespace {

using AddressCall = int (*)(int, sockaddr*, socklen_t*);

// Formatted only when a log line needs it.
std::string socketAddressText(int fd, AddressCall call, const char* unknown) {
    asio::ip::tcp::endpoint endpoint;
    // The capacity has room for IPv4 and IPv6; the call writes back the real length for resize().
    socklen_t length = static_cast<socklen_t>(endpoint.capacity());
    if (call(fd, endpoint.data(), &length) != 0) return unknown;
    endpoint.resize(length);
    return endpointText(endpoint);
}

}  // namespace

std::string peerAddressText(int fd) { return socketAddressText(fd, ::getpeername, "unknown"); }

std::string localAddressText(int fd) { return socketAddressText(fd, ::getsockname, ""); }

}  // namespace defview

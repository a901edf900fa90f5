#pragma once

#include <sys/socket.h>

#include <string>

namespace defview {

// "1.2.3.4:80" or "[::1]:80"; an IPv4 peer on the dual-stack socket shows as IPv4. An IPv6 scope
// shows after '%': the interface name for a link-local address, else the number. Empty for an
// address that is neither IPv4 nor IPv6.
std::string endpointText(const sockaddr_storage& address);

// The address a socket is bound to, "" when it cannot be taken.
std::string localAddressText(int fd);
// The TCP port a socket is bound to, -1 when it cannot be read.
int localPort(int fd);

}  // namespace defview

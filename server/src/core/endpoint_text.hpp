#pragma once

#include <string>

#include <asio/ip/tcp.hpp>

namespace defview {

// "1.2.3.4:80" or "[::1]:80"; an IPv4 peer on the dual-stack socket shows as IPv4.
std::string endpointText(const asio::ip::tcp::endpoint& endpoint);

// The address of a socket's peer, "unknown" when it cannot be taken (the peer has gone).
std::string peerAddressText(int fd);
// The address a socket is bound to, "" when it cannot be taken.
std::string localAddressText(int fd);

}  // namespace defview

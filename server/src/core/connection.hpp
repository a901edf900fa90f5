#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/route_table.hpp"

namespace defview {

// Serves one accepted connection: reads one request after another, dispatches each and sends its
// response, until the client closes, a response asks for the close, or a request is malformed.
asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket, const RouteTable& routes);

}  // namespace defview

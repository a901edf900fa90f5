#pragma once

#include <functional>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// What a route runs: a plain synchronous function that answers through the writer and never
// touches the socket.
using Handler = std::function<void(ResponseWriter&, const Request&)>;

}  // namespace defview

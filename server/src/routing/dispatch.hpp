#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "routing/route_table.hpp"

namespace defview {

// Picks one handler for the request and runs it, answering "*" targets and non-canonical paths
// by itself.
void dispatchRequest(const RouteTable& routes, ResponseWriter& writer, const Request& request);

// Rooted, lexically clean form of a request path, keeping a trailing '/'.
std::string canonicalPath(std::string_view path);

}  // namespace defview

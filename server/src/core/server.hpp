#pragma once

#include <string>

#include "base/unique_fd.hpp"
#include "core/route_table.hpp"

namespace defview {

// Accepts and serves connections on a listening socket with one thread per CPU the process may
// run on. Returns only when accepting fails for good, with the failure's message.
std::string serve(UniqueFd listener, const RouteTable& routes);

}  // namespace defview

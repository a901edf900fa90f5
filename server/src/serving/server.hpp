#pragma once

#include "base/system_failure.hpp"
#include "base/unique_fd.hpp"
#include "routing/route_table.hpp"

namespace defview {

// Accepts and serves connections on a listening socket with one thread per CPU the process may
// run on. Returns only when serving fails for good (the set-up, or accepting), with that failure:
// describe() gives its log line.
SystemFailure serve(UniqueFd listener, const RouteTable& routes);

}  // namespace defview

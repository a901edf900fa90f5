#pragma once

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// Every path under "/api/" but the catalogue: logs the path and answers a fixed HTML greeting,
// whatever the method.
// The name is the published interface's.
void apiHandler(ResponseWriter& writer, const Request& request);

}  // namespace defview

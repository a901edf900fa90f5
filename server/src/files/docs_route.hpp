#pragma once

#include <string>

#include "routing/handler.hpp"

namespace defview {

// "/docs/": existing regular files under `docsDirectory`, else under "../../.."; every other
// request is answered 404 and logged. With `trace`, every request logs the path it resolved to.
Handler makeDocsRoute(std::string docsDirectory, bool trace);

}  // namespace defview

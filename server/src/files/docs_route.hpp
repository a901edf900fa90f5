#pragma once

#include "core/route_table.hpp"
#include "main/settings.hpp"

namespace defview {

// "/docs/": existing regular files under -docs, else under "../../.."; every other request is
// answered 404 and logged.
Handler makeDocsRoute(Settings& settings);

}  // namespace defview

#pragma once

#include <string>

#include "routing/handler.hpp"

namespace defview {

// "/data/": definition documents from `dataDirectory`, else from data/ in the working directory.
// With `trace`, every request logs the path it resolved to.
Handler makeDataRoute(std::string dataDirectory, bool trace);

// "/template/": view templates from `templateDirectory`, else from template/ in the working
// directory. With `trace`, every request logs the path it resolved to.
Handler makeTemplateRoute(std::string templateDirectory, bool trace);

}  // namespace defview

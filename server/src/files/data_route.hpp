#pragma once

#include "core/route_table.hpp"
#include "main/settings.hpp"

namespace defview {

// "/data/": definition documents from -data, else from data/ in the working directory.
Handler makeDataRoute(const Settings& settings);

// "/template/": view templates from -template, else from template/ in the working directory.
Handler makeTemplateRoute(const Settings& settings);

}  // namespace defview

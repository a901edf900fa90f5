#include "files/data_route.hpp"

#include <utility>

#include "files/file_route.hpp"

namespace defview {

// Without a configured folder the names are looked up in the route's own folder of the working
// directory.
Handler makeDataRoute(std::string dataDirectory, bool trace) {
    return fileRouteHandler(FileRoute("/data/", std::move(dataDirectory), "data/", FilePolicy::listings,
                                      trace ? "resolved data folder: " : ""));
}

Handler makeTemplateRoute(std::string templateDirectory, bool trace) {
    return fileRouteHandler(FileRoute("/template/", std::move(templateDirectory), "template/", FilePolicy::listings,
                                      trace ? "resolved template folder: " : ""));
}

}  // namespace defview

#include "files/docs_route.hpp"

#include <utility>

#include "files/file_route.hpp"

namespace defview {

namespace {

// Where the names are looked up while no documentation directory is configured: a folder named
// docs three levels up, where the documentation of a source tree is.
constexpr std::string_view kUnconfiguredDocs = "../../../docs/";

}  // namespace

Handler makeDocsRoute(std::string docsDirectory, bool trace) {
    return fileRouteHandler(FileRoute("/docs/", std::move(docsDirectory), std::string(kUnconfiguredDocs),
                                      FilePolicy::regularFilesOnly, trace ? "resolved docs folder: " : ""));
}

}  // namespace defview

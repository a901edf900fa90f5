#include "files/data_route.hpp"

#include <string>
#include <string_view>

#include "base/log.hpp"
#include "core/path_text.hpp"
#include "files/named_file.hpp"

namespace defview {

namespace {

// Both routes: the request path resolved under the configured directory, or kept relative to
// the working directory when none is configured.
Handler makeFolderRoute(std::string directory, bool trace, std::string_view segment, std::string_view traceText) {
    return [directory = std::move(directory), trace, segment, traceText](ResponseWriter& writer,
                                                                          const Request& request) {
        std::string safePath = request.path.empty() ? std::string() : request.path.substr(1);
        if (!directory.empty()) {
            std::size_t at = safePath.find(segment);
            if (at != std::string::npos) safePath.erase(at, segment.size());
            safePath = cleanPath(directory + "/" + safePath);
        }
        if (trace) logLine(std::string(traceText) + escapeControlBytes(safePath) + "\n");
        serveNamedFile(writer, request, safePath);
    };
}

}  // namespace

Handler makeDataRoute(std::string dataDirectory, bool trace) {
    return makeFolderRoute(std::move(dataDirectory), trace, "data/", "resolved data folder: ");
}

Handler makeTemplateRoute(std::string templateDirectory, bool trace) {
    return makeFolderRoute(std::move(templateDirectory), trace, "template/", "resolved template folder: ");
}

}  // namespace defview

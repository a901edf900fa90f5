#include "files/docs_route.hpp"

#include <string>

#include "base/log.hpp"
#include "core/request_reads.hpp"
#include "core/fixed_answers.hpp"
#include "core/path_text.hpp"
#include "files/file_system.hpp"
#include "files/named_file.hpp"

namespace defview {

namespace {

// The base used while no documentation directory is configured. The whole request path follows
// it, "docs/" included, so that it stays inside a folder named docs.
constexpr std::string_view temp = "../../..";

std::string resolveLocalPath(const std::string& directory, const std::string& requestPath) {
    if (directory.empty()) return std::string(temp) + requestPath;
    std::string rest = requestPath;
    std::size_t at = rest.find("docs/");
    if (at != std::string::npos) rest.erase(at, 5);
    return directory + rest;
}

}  // namespace

Handler makeDocsRoute(std::string docsDirectory, bool trace) {
    return [docsDirectory = std::move(docsDirectory), trace](ResponseWriter& writer, const Request& request) {
        if (hasDotDotElement(request.path)) {
            sendError(writer, "invalid URL path", 400);
            return;
        }
        std::string localPath = resolveLocalPath(docsDirectory, request.path);
        std::string shown = escapeControlBytes(localPath);
        if (trace) logLine("resolved docs folder: \"" + shown + "\"");

        FileResult<File> opened = openForRequest(request, localPath);
        if (!opened.ok()) {
            logLine("fetch docs error: \"" + shown + "\" with " + escapeControlBytes(opened.error().text));
            sendError(writer, "404 page not found", 404);
            return;
        }
        FileResult<FileStatus> status = opened.value().status();
        opened.value().close();
        if (!status.ok() || status.value().isDirectory) {
            logLine("fetch docs stat error: \"" + shown + "\"");
            sendError(writer, "404 page not found", 404);
            return;
        }
        serveNamedFile(writer, request, localPath);
    };
}

}  // namespace defview

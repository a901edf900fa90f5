#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/file_tree.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "routing/handler.hpp"

namespace defview {

// What a file route serves of what a name opens to.
enum class FilePolicy {
    // The static site: a directory answers with its index page or not at all, and a request path
    // ends in a slash exactly when it names a directory (others are redirected).
    indexOnly,
    // A directory without an index page answers with a listing; the joined path is cleaned.
    listings,
    // Anything but a file is refused with 404 and a log line; the joined path is opened as it
    // is, so a slash at its end makes a file fail to open.
    regularFilesOnly,
};

// One file route: the request path with the prefix the route is registered under taken off is a
// name inside the route's folder, answered as its policy says. Made once, at start-up.
class FileRoute {
public:
    // `folder` is where the names are looked up; when it is empty, `fallback` is put in front of
    // them instead. A non-empty `traceLabel` logs the path each request resolved to.
    FileRoute(std::string prefix, std::string folder, std::string fallback, FilePolicy policy,
              std::string traceLabel = {});

    // The request path with the route's prefix taken off.
    std::string_view nameOf(std::string_view requestPath) const;
    // The path on disk that the request path stands for, as the trace line shows it.
    std::string localPath(std::string_view requestPath) const;

    void serve(ResponseWriter& writer, const Request& request) const;

private:
    void serveSite(ResponseWriter& writer, const Request& request) const;
    void serveListed(ResponseWriter& writer, const Request& request) const;
    void serveRegularFile(ResponseWriter& writer, const Request& request) const;

    std::string prefix_;
    std::string folder_;
    std::string fallback_;
    FilePolicy policy_;
    std::string traceLabel_;
    std::unique_ptr<const FileTree> tree_;  // where the names are looked up; none for files only
};

// The route as a handler, sharing the route with every copy of it.
Handler fileRouteHandler(FileRoute route);

}  // namespace defview

/*
 * Answers the requests of one route from a folder on disk, in one of three ways picked by its
 * policy. The constructor builds the tree the policy calls for, and serve later branches on the
 * same policy. The two switches have to agree: serveSite and serveListed dereference the tree,
 * while serveRegularFile opens its path itself and has none. The serving methods are const and
 * change no member, so one route can stand behind all copies of its handler.
 */
#include "files/file_route.hpp"

#include <utility>

#include "base/log.hpp"
#include "files/disk_folder.hpp"
#include "files/file_answer.hpp"
#include "files/reply_writer.hpp"
#include "files/site_root.hpp"
#include "http/path_text.hpp"
#include "reads/request_reads.hpp"
#include "routing/fixed_answers.hpp"

namespace defview {

namespace {

std::unique_ptr<const FileTree> treeFor(FilePolicy policy, const std::string& folder, const std::string& fallback) {
    switch (policy) {
        case FilePolicy::indexOnly: return std::make_unique<const SiteFolder>(folder);
        // Only this policy gives the fallback to its tree; a site folder receives `folder` even
        // when it is empty.
        case FilePolicy::listings: return std::make_unique<const DiskFolder>(folder.empty() ? fallback : folder);
        case FilePolicy::regularFilesOnly: break;  // the route opens its one path itself
    }
    return nullptr;
}

}  // namespace

// tree_ must stay the last member declared: it is built from policy_, folder_ and fallback_, the
// parameters having been moved from by then.
FileRoute::FileRoute(std::string prefix, std::string folder, std::string fallback, FilePolicy policy,
                     std::string traceLabel)
    : prefix_(std::move(prefix)),
      folder_(std::move(folder)),
      fallback_(std::move(fallback)),
      policy_(policy),
      traceLabel_(std::move(traceLabel)),
      tree_(treeFor(policy_, folder_, fallback_)) {}

// With the prefix "/data/", "/data/a.json" gives "a.json"; a path without the prefix comes back
// whole. The result points into `requestPath` and must not outlive it.
std::string_view FileRoute::nameOf(std::string_view requestPath) const {
    if (requestPath.starts_with(prefix_)) requestPath.remove_prefix(prefix_.size());
    return requestPath;
}

// The fallback is joined without a separator, so it has to bring its own slash: "data/" and
// "a.json" give "data/a.json". For listings this text only feeds the trace line, as the tree
// resolves names itself; for regularFilesOnly it is the path that gets opened.
std::string FileRoute::localPath(std::string_view requestPath) const {
    const std::string_view name = nameOf(requestPath);
    if (folder_.empty()) return fallback_ + std::string(name);
    std::string joined = folder_ + "/" + std::string(name);
    return policy_ == FilePolicy::listings ? cleanPath(joined) : joined;
}

void FileRoute::serve(ResponseWriter& writer, const Request& request) const {
    switch (policy_) {
        case FilePolicy::indexOnly: serveSite(writer, request); return;
        case FilePolicy::listings: serveListed(writer, request); return;
        case FilePolicy::regularFilesOnly: serveRegularFile(writer, request); return;
    }
}

void FileRoute::serveSite(ResponseWriter& writer, const Request& request) const {
    std::string rooted;
    std::string_view requestPath = request.path;
    // `rooted` is declared outside the condition because requestPath may point into it until the
    // answer is sent.
    if (!requestPath.starts_with('/')) requestPath = rooted.assign("/").append(request.path);
    std::string name;
    cleanPathInto(name, requestPath);
    // The tree gets the cleaned name, but the redirects need the uncleaned path, whose final slash
    // lookupReply looks at.
    sendFileAnswer(writer, request, FileLookup{*tree_, name, requestPath, Slashes::canonical});
}

void FileRoute::serveListed(ResponseWriter& writer, const Request& request) const {
    // Traced before the ".." check, so refused requests show up in the log as well.
    if (!traceLabel_.empty()) logLine(traceLabel_ + escapeControlBytes(localPath(request.path)) + "\n");
    if (hasDotDotElement(request.path)) {
        sendError(writer, "invalid URL path", 400);
        return;
    }
    sendFileAnswer(writer, request, FileLookup{*tree_, nameOf(request.path), request.path, Slashes::asSent});
}

void FileRoute::serveRegularFile(ResponseWriter& writer, const Request& request) const {
    // localPath does not clean the path under this policy, so a ".." element has to be refused
    // before the join.
    if (hasDotDotElement(request.path)) {
        sendError(writer, "invalid URL path", 400);
        return;
    }
    const std::string path = localPath(request.path);
    const std::string shown = escapeControlBytes(path);
    if (!traceLabel_.empty()) logLine(traceLabel_ + "\"" + shown + "\"");
    FileResult<File> opened = openForRequest(request, path);
    if (!opened.ok()) {
        logLine("fetch docs error: \"" + shown + "\" with " + escapeControlBytes(failureText(opened.error(), path)));
        sendError(writer, "404 page not found", 404);
        return;
    }
    FileResult<FileStatus> status = opened.value().status();
    // A directory may open without error, so the status has to tell it from a file.
    if (!status.ok() || status.value().isDirectory) {
        logLine("fetch docs stat error: \"" + shown + "\"");
        sendError(writer, "404 page not found", 404);
        return;
    }
    writeReply(writer, openedFileReply(request, request.path, std::move(opened.value()), startReply(writer)));
}

Handler fileRouteHandler(FileRoute route) {
    // FileRoute holds a unique_ptr and cannot be copied; the shared pointer lets the handler be
    // copied and keeps the route alive as long as any copy.
    auto shared = std::make_shared<const FileRoute>(std::move(route));
    return [shared](ResponseWriter& writer, const Request& request) { shared->serve(writer, request); };
}

}  // namespace defview

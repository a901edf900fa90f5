/*
 * Routes a request: a "*" target is answered on the spot, a path that needs another form gets a
 * 301, and the rest reach the handler that the route table finds, or a 404. A path already in
 * canonical form takes a short way that builds no cleaned copy. On both ways the slash rule runs
 * before the handler lookup, since lookup() could otherwise hand the slashless path to a shorter
 * subtree such as "/".
 */
#include "routing/dispatch.hpp"

#include "http/path_text.hpp"
#include "routing/fixed_answers.hpp"

namespace defview {

std::string canonicalPath(std::string_view path) {
    if (path.empty()) return "/";
    std::string rooted;
    if (path.front() != '/') {
        rooted.reserve(path.size() + 1);
        rooted.push_back('/');
        rooted.append(path);
        // The view now points into rooted, which is declared outside this block so that it lives
        // until the path is cleaned.
        path = rooted;
    }
    std::string cleaned = cleanPath(path);
    // The slash is judged on the path before cleaning: "a//b/" becomes "/a//b/", is cleaned to
    // "/a/b" and ends as "/a/b/". The root already ends in its slash and gets no second one.
    if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
    return cleaned;
}

namespace {

// The request's own target with its path replaced: scheme and host of an absolute form kept, the
// query as sent.
std::string replacePath(const Request& request, std::string_view newPath) {
    std::string target;
    if (!request.scheme.empty()) {
        target.append(request.scheme);
        target.append("://");
        target.append(request.urlHost);
    }
    target.append(percentEncodePath(newPath));
    // A bare "?" with nothing after it is kept here, while answerSlashRule() drops it.
    if (request.hasQuery) {
        target.push_back('?');
        target.append(request.rawQuery);
    }
    return target;
}

void answerStarTarget(ResponseWriter& writer, const Request& request) {
    if (request.method == "OPTIONS") {
        writer.header().set("Content-Length", "0");
        writer.setStatus(200);
        return;
    }
    if (request.atLeast11()) writer.header().set("Connection", "close");
    writer.setStatus(400);
}

bool answerSlashRule(const RouteTable& routes, ResponseWriter& writer, const Request& request,
                     std::string_view path) {
    // Applies only when the path itself is not registered but the path plus "/" is: with "/docs/"
    // alone, "/docs" is sent to "/docs/"; once "/docs" is registered too, it is served directly.
    if (path.empty() || path.back() == '/' || routes.isPattern(path) || !routes.isPatternWithSlash(path)) return false;
    std::string withSlash(path);
    withSlash.push_back('/');
    std::string target = percentEncodePath(withSlash);
    if (!request.rawQuery.empty()) {
        target.push_back('?');
        target.append(request.rawQuery);
    }
    sendRedirect(writer, request, target, 301);
    return true;
}

void callHandler(const RouteTable& routes, ResponseWriter& writer, const Request& request) {
    const Handler* handler = routes.lookup(request.path);
    if (handler == nullptr) {
        sendError(writer, "404 page not found", 404);
        return;
    }
    (*handler)(writer, request);
}

// Whether canonicalPath would give the path back unchanged: rooted, no empty segment but a
// trailing one, no "." or ".." segment. Most requests pass, and then no string is built.
bool isCanonical(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    // In "/a/" the segment "a" ends at 2, start becomes 3, the size, and the loop stops, so a
    // trailing slash passes. In "/a//b" the segment at 3 is empty and the path fails.
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

void dispatchRequest(const RouteTable& routes, ResponseWriter& writer, const Request& request) {
    if (request.target == "*") {
        answerStarTarget(writer, request);
        return;
    }
    // A CONNECT path is taken as sent.
    if (request.method == "CONNECT" || isCanonical(request.path)) {
        if (answerSlashRule(routes, writer, request, request.path)) return;
        callHandler(routes, writer, request);
        return;
    }
    const std::string canonical = canonicalPath(request.path);
    // Asked with the cleaned path first, so that "//docs" goes to "/docs/" in one redirect and not
    // by way of "/docs".
    if (answerSlashRule(routes, writer, request, canonical)) return;
    if (canonical != request.path) {
        sendRedirect(writer, request, replacePath(request, canonical), 301);
        return;
    }
    callHandler(routes, writer, request);
}

}  // namespace defview

/*
 * Maps request paths to handlers and answers the requests that need a redirect or an error
 * instead. dispatchRequest is the way in: it deals with "*" first, then tries the slash rule,
 * redirects a path that is not in canonical form, and otherwise calls the handler found by lookup.
 * The table keeps its entries in one list, with an exact index by pattern and a list of subtree
 * patterns ordered from longest to shortest. Routes are checked for mistakes when they are added,
 * so lookup does no checks of its own.
 */
#include "core/route_table.hpp"

#include <algorithm>
#include <cctype>

#include "base/text.hpp"
#include "core/path_text.hpp"
#include "core/status_text.hpp"
#include "base/log.hpp"

namespace defview {

void RouteTable::addRoute(std::string pattern, Handler handler) {
    if (pattern.empty()) logFatal("http: invalid pattern");
    if (!handler) logFatal("http: nil handler");
    if (exact_.count(pattern) != 0) logFatal("http: multiple registrations for " + pattern);
    const std::size_t index = entries_.size();
    const bool subtree = pattern.back() == '/';
    // Copies the pattern, so it has to come before the move in the next line. Positions are stored
    // instead of pointers, as they stay right while entries_ grows.
    exact_.emplace(pattern, index);
    entries_.push_back(Entry{std::move(pattern), std::move(handler)});
    if (subtree) {
        // After the entries of equal length, before the shorter ones.
        const std::size_t length = entries_[index].pattern.size();
        // With "/a/b/", "/a/" and "/" present, a new "/c/" goes between "/a/" and "/".
        auto position = std::find_if(subtrees_.begin(), subtrees_.end(),
                                     [&](std::size_t i) { return entries_[i].pattern.size() < length; });
        subtrees_.insert(position, index);
    }
}

// Asks for the pattern itself; a path that merely lies below a subtree does not count.
bool RouteTable::isPattern(std::string_view path) const {
    return exact_.find(path) != exact_.end();
}

const Handler* RouteTable::lookup(std::string_view path) const {
    auto found = exact_.find(path);
    if (found != exact_.end()) return &entries_[found->second].handler;
    // The longest pattern comes first, so the first match is the most specific: "/a/b/x" goes to
    // "/a/b/" and not to "/a/".
    for (std::size_t i : subtrees_) {
        const std::string& pattern = entries_[i].pattern;
        if (path.substr(0, pattern.size()) == pattern) return &entries_[i].handler;
    }
    return nullptr;
}

std::string canonicalPath(std::string_view path) {
    if (path.empty()) return "/";
    // Declared out here because path may become a view of it and is still read after the if block.
    std::string rooted;
    if (path.front() != '/') {
        rooted.reserve(path.size() + 1);
        rooted.push_back('/');
        rooted.append(path);
        path = rooted;
    }
    std::string cleaned = cleanPath(path);
    // Puts back the trailing slash lost in cleaning, since "/a" and "/a/" are different routes.
    // The root already ends in one.
    if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
    return cleaned;
}

void sendError(ResponseWriter& writer, std::string_view message, int status) {
    HeaderMap& header = writer.header();
    header.set("Content-Type", "text/plain; charset=utf-8");
    header.set("X-Content-Type-Options", "nosniff");
    writer.setStatus(status);
    // Two writes into the body buffer give the same body as one, without a string to build.
    writer.write(message);
    writer.write("\n");
}

namespace {

bool hasSchemeOrHost(std::string_view target) {
    // A scheme: a letter, then letters, digits, + - . up to ':'. A host: a leading "//".
    if (target.substr(0, 2) == "//") return true;
    // The cast matters: isalpha is undefined for the negative values a signed char can hold. A
    // target such as "/a:b" stops here and counts as a plain path.
    if (target.empty() || !std::isalpha(static_cast<unsigned char>(target.front()))) return false;
    for (char c : target) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string normaliseRelativeTarget(std::string_view requestPath, std::string_view target) {
    std::string absolute;
    if (target.empty() || target.front() != '/') {
        if (requestPath.empty()) {
            absolute = "/";
        } else {
            // Keeps the request path up to its last slash: "/a/b" gives "/a/", so the target "c"
            // becomes "/a/c". Without a slash rfind gives npos, npos + 1 is 0, and nothing is
            // kept.
            absolute.assign(requestPath.substr(0, requestPath.rfind('/') + 1));
        }
    }
    absolute.append(target);
    std::string query;
    // The query is cut off before cleaning, so that dots and slashes inside it stay as they are.
    std::size_t questionMark = absolute.find('?');
    if (questionMark != std::string::npos) {
        query = absolute.substr(questionMark);
        absolute.resize(questionMark);
    }
    const bool trailingSlash = !absolute.empty() && absolute.back() == '/';
    std::string cleaned = cleanPath(absolute);
    if (trailingSlash && cleaned != "/") cleaned.push_back('/');
    return cleaned + query;
}

// ASCII bytes pass unchanged, '%' included, so escapes already present are not doubled. The UTF-8
// bytes C3 A9 become "%c3%a9".
std::string escapeNonAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            appendPercentByte(out, c, HexCase::lower);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

void sendRedirect(ResponseWriter& writer, const Request& request, std::string_view target, int status) {
    std::string location =
        hasSchemeOrHost(target) ? std::string(target) : normaliseRelativeTarget(request.path, target);
    HeaderMap& header = writer.header();
    // Read before this function sets a type itself. A type already set by the caller means no type
    // and no body are added here.
    const bool hadType = header.has("Content-Type");
    header.set("Location", escapeNonAscii(location));
    if (!hadType && (request.method == "GET" || request.method == "HEAD")) {
        header.set("Content-Type", "text/html; charset=utf-8");
    }
    writer.setStatus(status);
    if (!hadType && request.method == "GET") {
        std::string body = "<a href=\"";
        body.append(htmlEscape(location));
        body.append("\">");
        body.append(statusText(status));
        body.append("</a>.\n\n");
        writer.write(body);
    }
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
    // Tests hasQuery and not the text, so a target ending in a bare '?' keeps it.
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

// Returns true when it has sent the answer. With "/docs/" registered and "/docs" not, a request
// for "/docs" is redirected to "/docs/" with its query.
bool answerSlashRule(const RouteTable& routes, ResponseWriter& writer, const Request& request,
                     std::string_view path) {
    if (path.empty() || path.back() == '/' || routes.isPattern(path)) return false;
    std::string withSlash(path);
    withSlash.push_back('/');
    if (!routes.isPattern(withSlash)) return false;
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

}  // namespace

namespace {

// Whether canonicalPath would give the path back unchanged: rooted, no empty segment but a
// trailing one, no "." or ".." segment. Most requests pass, and then no string is built.
bool isCanonical(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    // Starts after the root slash, so "/" has no segment and passes. In "/a/" the loop ends after
    // "a", while "/a//b" meets an empty segment and fails.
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
    // A CONNECT path is used as sent: the slash rule applies, but there is no redirect to the
    // canonical form.
    if (request.method == "CONNECT") {
        if (answerSlashRule(routes, writer, request, request.path)) return;
        callHandler(routes, writer, request);
        return;
    }
    if (isCanonical(request.path)) {
        if (answerSlashRule(routes, writer, request, request.path)) return;
        callHandler(routes, writer, request);
        return;
    }
    const std::string canonical = canonicalPath(request.path);
    // Tried before the canonical redirect so that one answer covers both corrections: "/x/../docs"
    // goes straight to "/docs/" when only that pattern exists.
    if (answerSlashRule(routes, writer, request, canonical)) return;
    if (canonical != request.path) {
        sendRedirect(writer, request, replacePath(request, canonical), 301);
        return;
    }
    callHandler(routes, writer, request);
}

}  // namespace defview

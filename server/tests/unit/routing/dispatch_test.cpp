/*
 * Sends requests through dispatchRequest against a small route table and compares what comes out
 * as text, then checks the cleaning of paths by itself. Each row becomes a Request, is answered
 * into a string and is cut down to the status line, the redirect target and, for a GET, a telling
 * body. The handlers write their own name, so a row shows which route was taken.
 */
#include "routing/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace defview {
namespace {

// One subtree and two exact patterns, with no root route, so that an unknown path ends in a 404.
// "/exact" and "/data/" differ only in the final slash, which the slash rule turns on.
RouteTable makeRoutes() {
    RouteTable routes;
    auto named = [](std::string name) {
        return [name](ResponseWriter& writer, const Request&) { writer.write("handler " + name); };
    };
    routes.addRoute("/data/", named("data"));
    routes.addRoute("/api/view", named("view"));
    routes.addRoute("/exact", named("exact"));
    return routes;
}

struct Target {
    std::string method = "GET";
    std::string target;
    std::string path;
    std::string rawQuery;
    std::string scheme;
    std::string urlHost;
};

// The status line, the Location and the body: what tells the branches apart.
std::string dispatch(const RouteTable& routes, const Target& t) {
    Request request;
    request.method = t.method;
    // A row may leave the target empty when it equals the path. Rows with a query, a full URL or
    // an authority have to give both.
    request.target = t.target.empty() ? t.path : t.target;
    request.path = t.path;
    request.rawQuery = t.rawQuery;
    // Derived from the text, so a row cannot express a bare "?" with nothing after it.
    request.hasQuery = !t.rawQuery.empty();
    request.scheme = t.scheme;
    request.urlHost = t.urlHost;
    std::string out;
    std::string bodyBuffer;
    ResponseWriter writer(request, out, bodyBuffer);
    dispatchRequest(routes, writer, request);
    // The response is complete in `out` only after finish, so nothing may be cut from it earlier.
    writer.finish();
    std::string seen = out.substr(0, out.find("\r\n"));
    const std::size_t location = out.find("\r\nLocation: ");
    // 12 is the length of the searched text, line break included. The search for the end starts 2
    // further on, past that break, which would otherwise be found at once and give a wrong length.
    if (location != std::string::npos) seen += " -> " + out.substr(location + 12, out.find("\r\n", location + 2) - location - 12);
    if (t.method != "GET") return seen;
    const std::size_t bodyStart = out.find("\r\n\r\n");
    const std::string body = out.substr(bodyStart + 4);
    // Only a handler's text or the 404 text is shown; the bodies of redirects and of the 400 stay
    // out of the expected strings.
    return seen + (body.rfind("handler ", 0) == 0 || body.rfind("404", 0) == 0 ? " | " + body : "");
}

TEST(Dispatch, EveryBranch) {
    const RouteTable routes = makeRoutes();
    struct Case {
        const char* why;
        Target target;
        std::string seen;
    };
    // Cleaning and the slash rule are joined in one redirect: "/x/../data" cleans to "/data",
    // which is only known with a slash, so the answer points straight to "/data/". CONNECT skips
    // the cleaning but not the slash rule.
    const Case cases[] = {
        {"star, OPTIONS", {"OPTIONS", "*", "*", "", "", ""}, "HTTP/1.1 200 OK"},
        {"star, other method", {"GET", "*", "*", "", "", ""}, "HTTP/1.1 400 Bad Request"},
        {"canonical exact", {"GET", "", "/api/view", "", "", ""}, "HTTP/1.1 200 OK | handler view"},
        {"canonical in a subtree", {"GET", "", "/data/a/b.json", "", "", ""}, "HTTP/1.1 200 OK | handler data"},
        {"canonical, no route", {"GET", "", "/nothing", "", "", ""}, "HTTP/1.1 404 Not Found | 404 page not found\n"},
        {"subtree without its slash", {"GET", "", "/data", "", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/"},
        {"slash rule keeps the query", {"GET", "/data?x=1", "/data", "x=1", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/?x=1"},
        {"an exact pattern takes no slash", {"GET", "", "/exact", "", "", ""}, "HTTP/1.1 200 OK | handler exact"},
        {"dot segments", {"GET", "", "/a/../data/x", "", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/x"},
        {"empty segment", {"GET", "", "/data//x", "", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/x"},
        {"cleaned to a subtree without its slash", {"GET", "", "/x/../data", "", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/"},
        {"absolute form keeps scheme and host",
         {"GET", "http://h/data/./x?q", "/data/./x", "q", "http", "h"},
         "HTTP/1.1 301 Moved Permanently -> http://h/data/x?q"},
        {"CONNECT path taken as sent", {"CONNECT", "", "/data/../x", "", "", ""}, "HTTP/1.1 200 OK"},
        {"CONNECT, slash rule", {"CONNECT", "", "/data", "", "", ""}, "HTTP/1.1 301 Moved Permanently -> /data/"},
        {"CONNECT authority", {"CONNECT", "h:443", "", "", "", "h:443"}, "HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(dispatch(routes, c.target), c.seen);
    }
}

// A ".." at the root stays there, as "/a/../.." gives "/". In "/a/b/../" it drops "b" and the
// final slash remains, giving "/a/".
TEST(CanonicalPath, CleansAndKeepsTheTrailingSlash) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/"},          {"/", "/"},         {"a/b", "/a/b"},   {"/a/./b/", "/a/b/"},
        {"/a/../..", "/"},  {"//a//b", "/a/b"}, {"/a/..", "/"},    {"/a/b/../", "/a/"},
    };
    for (const auto& [path, canonical] : cases) {
        SCOPED_TRACE(std::string(path));
        EXPECT_EQ(canonicalPath(path), canonical);
    }
}

}  // namespace
}  // namespace defview

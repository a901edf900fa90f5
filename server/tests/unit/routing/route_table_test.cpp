#include "routing/route_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace defview {
namespace {

// A handler that names its pattern in the body, so a lookup can be read back.
Handler named(std::string name) {
    return [name](ResponseWriter& writer, const Request&) { writer.write(name); };
}

std::string found(const RouteTable& routes, std::string_view path) {
    const Handler* handler = routes.lookup(path);
    if (handler == nullptr) return "none";
    Request request;
    std::string out;
    std::string bodyBuffer;
    ResponseWriter writer(request, out, bodyBuffer);
    (*handler)(writer, request);
    writer.finish();
    return out.substr(out.find("\r\n\r\n") + 4);
}

TEST(RouteTable, ExactBeforeSubtreeAndTheLongestSubtreeWins) {
    RouteTable routes;
    for (const char* pattern : {"/a/", "/a/b/", "/a/b", "/api/view", "/api/", "/"}) routes.addRoute(pattern, named(pattern));
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/a/b", "/a/b"},            // exact
        {"/a/b/", "/a/b/"},          // a subtree pattern matches itself
        {"/a/b/c", "/a/b/"},         // the longer subtree
        {"/a/bc", "/a/"},            // a prefix that is not a segment is no match of /a/b/
        {"/a/", "/a/"},
        {"/a", "/"},                 // no slash, no subtree
        {"/api/view", "/api/view"},
        {"/api/view/x", "/api/"},    // an exact pattern has no subtree
        {"/api/viewer", "/api/"},
        {"/", "/"},
        {"/other", "/"},
        {"", "none"},
        {"relative", "none"},
    };
    for (const auto& [path, pattern] : cases) {
        SCOPED_TRACE(std::string(path));
        EXPECT_EQ(found(routes, path), pattern);
    }
    EXPECT_TRUE(routes.isPattern("/a/b"));
    EXPECT_TRUE(routes.isPattern("/a/"));
    EXPECT_FALSE(routes.isPattern("/a"));
    EXPECT_FALSE(routes.isPattern("/a/b/c"));
    // The same question for the path with a slash after it, as the slash rule asks.
    for (const auto& [path, withSlash] : std::vector<std::pair<std::string_view, bool>>{
             {"/a", true}, {"/a/b", true}, {"", true}, {"/api", true}, {"/ap", false}, {"/api/view", false}}) {
        EXPECT_EQ(routes.isPatternWithSlash(path), withSlash) << path;
        EXPECT_EQ(routes.isPatternWithSlash(path), routes.isPattern(std::string(path) + "/")) << path;
    }
}

TEST(RouteTable, WithoutARootRoute) {
    RouteTable routes;
    routes.addRoute("/data/", named("data"));
    EXPECT_EQ(found(routes, "/data/x"), "data");
    EXPECT_EQ(found(routes, "/data"), "none");
    EXPECT_EQ(found(routes, "/"), "none");
}

TEST(RouteTable, AFaultyRegistrationIsAProgramFault) {
    struct Case {
        std::string pattern;
        bool withHandler;
        std::string fault;
    };
    const Case cases[] = {
        {"", true, "http: invalid pattern"},
        {"/x", false, "http: nil handler"},
        {"/taken/", true, "http: multiple registrations for /taken/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        RouteTable routes;
        routes.addRoute("/taken/", named("first"));
        try {
            routes.addRoute(c.pattern, c.withHandler ? named("second") : Handler());
            ADD_FAILURE() << "accepted";
        } catch (const ProgramFault& fault) {
            EXPECT_EQ(std::string(fault.what()), c.fault);
        }
        EXPECT_EQ(found(routes, "/taken/"), "first");  // the table is as it was
    }
}

}  // namespace
}  // namespace defview

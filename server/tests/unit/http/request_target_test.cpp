/*
 * Checks how a request target is split into path, query, scheme and host, and how percent escapes
 * are decoded. One table feeds parseRequestTarget a target and a method and compares the Request
 * it fills; a second table calls percentDecode directly. The method matters because the same text
 * can be valid for CONNECT and refused for GET, as example.com:443 shows.
 */
#include "http/request_target.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace defview {
namespace {

struct TargetCase {
    std::string target;
    std::string method;
    bool ok;
    std::string path;
    std::string rawQuery;
    bool hasQuery;
    std::string scheme;
    std::string urlHost;
};

// Rows that fail leave the expected fields empty, and those are not compared. The path is decoded
// but rawQuery stays as sent: /a%2Fb%20c+d gives "/a/b c+d" with the plus kept. hasQuery tells a
// bare trailing "?", as in /data?, from no query at all, since rawQuery is empty in both.
const TargetCase kTargetCases[] = {
    {"/", "GET", true, "/", "", false, "", ""},
    {"/a/b.json", "GET", true, "/a/b.json", "", false, "", ""},
    {"/a%2Fb%20c+d", "GET", true, "/a/b c+d", "", false, "", ""},
    {"/%41%7e", "GET", true, "/A~", "", false, "", ""},
    {"/data?x=1&y=%20", "GET", true, "/data", "x=1&y=%20", true, "", ""},
    {"/data?", "GET", true, "/data", "", true, "", ""},
    {"/a?b?", "GET", true, "/a", "b?", true, "", ""},
    {"/a#frag", "GET", true, "/a#frag", "", false, "", ""},
    {"//double", "GET", true, "//double", "", false, "", ""},
    {"/a:b", "GET", true, "/a:b", "", false, "", ""},
    {"/%zz?%zz", "GET", false, "", "", false, "", ""},  // a bad escape in the path
    {"/q?%zz", "GET", true, "/q", "%zz", true, "", ""},  // the query stays encoded, unchecked
    {"*", "OPTIONS", true, "*", "", false, "", ""},
    {"*", "CONNECT", true, "*", "", false, "", ""},
    {"http://example.com/a%20b?q", "GET", true, "/a b", "q", true, "http", "example.com"},
    {"HTTP://Example.com:8080", "GET", true, "", "", false, "HTTP", "Example.com:8080"},
    {"http://h?x", "GET", true, "", "x", true, "http", "h"},
    {"http://user:pw@h/p", "GET", true, "/p", "", false, "http", "h"},
    {"svn+ssh.2-x://h/", "GET", true, "/", "", false, "svn+ssh.2-x", "h"},
    {"http://h%zz/", "GET", false, "", "", false, "", ""},
    {"http:/no-authority", "GET", false, "", "", false, "", ""},
    {"mailto:a@b", "GET", false, "", "", false, "", ""},
    {":foo", "GET", false, "", "", false, "", ""},
    {"1http://h/", "GET", false, "", "", false, "", ""},
    {"relative/path", "GET", false, "", "", false, "", ""},
    {"?q", "GET", false, "", "", false, "", ""},
    {"", "GET", false, "", "", false, "", ""},
    {"/a\x01", "GET", false, "", "", false, "", ""},
    {"/a\x7f", "GET", false, "", "", false, "", ""},
    {"/a%", "GET", false, "", "", false, "", ""},
    {"/a%4", "GET", false, "", "", false, "", ""},
    {"example.com:443", "CONNECT", true, "", "", false, "", "example.com:443"},
    {"example.com:443", "GET", false, "", "", false, "", ""},
    {"/data/../x", "CONNECT", true, "/data/../x", "", false, "", ""},
    {"bad%zz:1", "CONNECT", false, "", "", false, "", ""},
};

TEST(RequestTargetTest, Forms) {
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.method + " " + c.target);
        Request r;
        // Both fields start out wrong, so a successful parse has to overwrite them: rows without a
        // query expect hasQuery to be false, and the CONNECT row with a host and port expects an
        // empty path.
        r.path = "stale";
        r.hasQuery = true;
        const bool ok = parseRequestTarget(c.target, c.method, r);
        // A mismatch here ends the whole test, so later rows do not run.
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.rawQuery, c.rawQuery);
        EXPECT_EQ(r.hasQuery, c.hasQuery);
        EXPECT_EQ(r.scheme, c.scheme);
        EXPECT_EQ(r.urlHost, c.urlHost);
    }
}

TEST(PercentDecodeTest, Table) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        // nullopt stands for a rejected input, which keeps it apart from the valid empty result of
        // the first row.
        std::optional<std::string> out;
    };
    // The s suffix keeps the full length of a literal, so the expected "\0x" holds two bytes
    // instead of ending at the NUL.
    const Case cases[] = {
        {"", ""s},
        {"plain", "plain"s},
        {"a+b", "a+b"s},
        {"%2f%2F", "//"s},
        {"%00x", "\0x"s},
        {"%ff%C3%a9", "\xff\xc3\xa9"s},
        {"%25%32%35", "%25"s},  // decoded once only
        {"%", std::nullopt},
        {"%a", std::nullopt},
        {"x%g0", std::nullopt},
        {"%0g", std::nullopt},
        {"ok%20then%", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(percentDecode(c.in), c.out);
    }
}

}  // namespace
}  // namespace defview

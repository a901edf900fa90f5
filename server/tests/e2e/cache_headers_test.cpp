// What a cache in front of the server is told: every answer of the file routes and the catalogue
// says "Cache-Control: no-cache" (keep a copy, revalidate it before each use), while the greeting,
// the dispatcher's own redirects and the connection layer's fixed answers say nothing; and the
// catalogue's entity tag, taken from its bytes, which revalidates it.

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using e2e::Response;
using e2e::ScratchDir;
using e2e::ServerProcess;

std::optional<Response> ask(const ServerProcess& server, const std::string& method, const std::string& target,
                            const std::string& headers = "") {
    return e2e::exchange(server.port(),
                         method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n",
                         method == "HEAD");
}

TEST(CacheControl, EveryAnswerReadFromDiskMustBeRevalidatedAndNoOtherSaysSo) {
    ScratchDir dir;
    dir.write("static/index.html", "<h1>viewer</h1>");
    dir.write("static/app/index.html", "<h1>app</h1>");
    dir.write("data/a.json", R"({"title":"A"})");
    dir.mkdir("data/sub");
    dir.write("template/v.must", "Hello {{name}}");
    dir.write("docs/guide.md", "# Guide");
    ServerProcess server = ServerProcess::start(dir.path(), {"-docs", "docs"});

    std::optional<Response> first = ask(server, "GET", "/data/a.json");
    ASSERT_TRUE(first);
    const std::string lastModified = first->header("Last-Modified").value_or("");

    struct Row {
        std::string method;
        std::string target;
        std::string headers;
        int status;
        bool noCache;
    };
    const std::vector<Row> rows = {
        {"GET", "/", "", 200, true},
        {"HEAD", "/", "", 200, true},
        {"GET", "/app", "", 301, true},
        {"GET", "/index.html", "", 301, true},
        {"GET", "/missing.js", "", 404, true},
        {"GET", "/data/a.json", "", 200, true},
        {"GET", "/data/a.json", "Range: bytes=0-1\r\n", 206, true},
        {"GET", "/data/a.json", "Range: bytes=99-\r\n", 416, true},
        {"GET", "/data/a.json", "If-Modified-Since: " + lastModified + "\r\n", 304, true},
        {"POST", "/data/a.json", "If-None-Match: *\r\nContent-Length: 0\r\n", 412, true},
        {"GET", "/data/", "", 200, true},
        {"GET", "/data/sub", "", 301, true},
        {"GET", "/data/missing.json", "", 404, true},
        {"GET", "/template/v.must", "", 200, true},
        {"GET", "/template/", "", 200, true},
        {"GET", "/docs/guide.md", "", 200, true},
        {"GET", "/docs/missing.md", "", 404, true},
        {"GET", "/api/view", "", 200, true},
        {"POST", "/api/view", "Content-Length: 0\r\n", 405, true},
        // The greeting, the dispatcher's redirects and its answers to "*".
        {"GET", "/api/", "", 200, false},
        {"GET", "/data", "", 301, false},
        {"GET", "/data//a.json", "", 301, false},
        {"GET", "/data/sub/../a.json", "", 301, false},
        {"OPTIONS", "*", "", 200, false},
        // The connection layer's fixed answers.
        {"GET", "/", "Content-Length: x\r\n", 400, false},
        {"GET", "/", "Transfer-Encoding: gzip\r\n", 501, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method + " " + row.target + " " + row.headers);
        std::optional<Response> answer = ask(server, row.method, row.target, row.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status) << answer->rawHead;
        EXPECT_EQ(answer->count("Cache-Control"), row.noCache ? 1 : 0) << answer->rawHead;
        if (row.noCache) {
            EXPECT_EQ(answer->header("Cache-Control"), "no-cache");
        }
    }

    // A broken document costs the catalogue a 500, which must not be kept either.
    dir.write("data/broken.json", "{");
    std::optional<Response> broken = ask(server, "GET", "/api/view");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->header("Cache-Control"), "no-cache");
}

// Every write in the test leaves the same modification times, as edits within one second would.
void writeWithFixedTime(const ScratchDir& dir, const std::string& name, const std::string& content) {
    dir.write(name, content);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const std::string& path : {dir / name, dir / "data"}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
}

TEST(CatalogueTag, TheTagFollowsTheBytesAndRevalidatesTheCatalogue) {
    ScratchDir dir;
    writeWithFixedTime(dir, "data/a.json", R"({"title":"Alpha","n":1})");
    ServerProcess server = ServerProcess::start(dir.path());
    e2e::Client client(server.port());
    ASSERT_TRUE(client.connected());
    auto catalogue = [&](const std::string& method, const std::string& headers) {
        client.send(method + " /api/view HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
        return client.read(method == "HEAD").value_or(Response{});
    };

    const Response first = catalogue("GET", "");
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.header("ETag").value_or("");
    ASSERT_EQ(tag.size(), 18u) << first.rawHead;
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');

    // A list naming the tag, weakly or among others, or the wildcard: 304 with the tag, the
    // Cache-Control and no body (the next answer on the connection reads cleanly after it).
    for (const std::string& list : {tag, "W/" + tag, "\"x\", " + tag, std::string("*")}) {
        SCOPED_TRACE(list);
        const Response same = catalogue("GET", "If-None-Match: " + list + "\r\n");
        EXPECT_EQ(same.status, 304) << same.rawHead;
        EXPECT_EQ(same.header("ETag"), tag);
        EXPECT_EQ(same.header("Cache-Control"), "no-cache");
        EXPECT_FALSE(same.header("Content-Type"));
        EXPECT_FALSE(same.header("Content-Length"));
        EXPECT_EQ(same.body, "");
    }
    EXPECT_EQ(catalogue("GET", "If-None-Match: \"x\"\r\n").status, 200);
    // HEAD stays refused like every method but GET: a condition never turns a 405 into a 304.
    const Response head = catalogue("HEAD", "If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(head.status, 405);
    EXPECT_FALSE(head.header("ETag"));

    // An edit that leaves the catalogue's bytes as they were keeps the tag; a retitle in the same
    // second and a new document change it, and the old tag then gets the whole new catalogue.
    writeWithFixedTime(dir, "data/a.json", R"({"title":"Alpha","n":2})");
    EXPECT_EQ(catalogue("GET", "If-None-Match: " + tag + "\r\n").status, 304);
    std::string previous = tag;
    for (const auto& [name, content, title] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"data/a.json", R"({"title":"Alphb","n":2})", "Alphb"},
             {"data/b.json", R"({"title":"Beta"})", "Beta"},
         }) {
        SCOPED_TRACE(content);
        writeWithFixedTime(dir, name, content);
        const Response changed = catalogue("GET", "If-None-Match: " + previous + "\r\n");
        EXPECT_EQ(changed.status, 200);
        EXPECT_NE(changed.body.find("\"describe\":\"" + title + "\""), std::string::npos) << changed.body;
        const std::string next = changed.header("ETag").value_or("");
        EXPECT_NE(next, previous);
        EXPECT_EQ(next, catalogue("GET", "").header("ETag"));
        previous = next;
    }
}

}  // namespace

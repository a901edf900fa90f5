/*
 * Sends requests to the site root and the data route over real temporary directories and compares
 * the status, headers and body that come back. The fixtures write the files first and then build
 * the handler; tables of requests run through one shared checking loop. Further tests take the
 * lower layers alone: errno values turned into failures and replies, names joined to a root
 * folder, the status of an opened file, and failure texts. File times are set by hand where an
 * exact Last-Modified is expected.
 */
#include "base/system_error.hpp"
#include "files/file_answer.hpp"
#include "files/reply_writer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/data_route.hpp"
#include "files/site_root.hpp"
#include "files_test_support.hpp"
#include "routing/cache_control.hpp"

namespace defview {
namespace {

using testing::Answer;
using testing::Call;
using testing::TempDir;

// Sets access and modification time to a whole second, on a link itself rather than on its target.
// Call it after the last write to a file, or after the last entry is created in a directory, since
// either would move the time again. A failed ASSERT leaves only this helper; the calling test goes
// on.
void setModified(const std::string& path, std::int64_t seconds) {
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// One request and what must come back. A field left as nullopt is not compared, so a row names
// only what it is about.
struct Expect {
    std::string name;
    Call call;
    int status;
    std::optional<std::string> location;  // checked when set
    std::optional<std::string> body;      // checked when set
};

// Runs the rows one by one with EXPECT checks, so a failing row does not hide the ones after it. A
// row with a location also demands an empty body and no Content-Type, which is why redirect rows
// can leave their body unset.
void check(const Handler& handler, const std::vector<Expect>& cases) {
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name + " " + c.call.method + " " + c.call.path + "?" + c.call.rawQuery);
        Answer answer = testing::run(handler, c.call);
        EXPECT_EQ(answer.status, c.status);
        if (c.location) {
            // Both sides are optionals, so a missing Location header fails here instead of passing
            // for an empty one.
            EXPECT_EQ(answer.header("Location"), c.location);
            EXPECT_EQ(answer.body, "");
            EXPECT_EQ(answer.header("Content-Type"), std::nullopt);
        }
        if (c.body) {
            EXPECT_EQ(answer.body, *c.body);
        }
    }
}

// Keeps path and query apart, so a row can put "?", "#" or a NUL byte into the path without it
// being split off.
Call at(std::string path, std::string rawQuery = "", std::string method = "GET") {
    Call call;
    call.method = std::move(method);
    call.path = std::move(path);
    call.rawQuery = std::move(rawQuery);
    return call;
}

// A small site on disk with a handler over it. The handler is declared after the directory, so it
// is destroyed first.
class SiteRoot : public ::testing::Test {
protected:
    void SetUp() override {
        site.write("index.html", "<h1>home</h1>");
        site.write("app/index.html", "<h1>app</h1>");
        site.write("app/main.js", "let app;");
        // A folder with a file but no index.html, for the rows that must answer 404 instead of
        // listing it.
        site.write("noindex/file.txt", "x");
        site.write("main.js", "let x;");
        site.write("my dir/index.html", "<h1>spaced</h1>");
        // Each of these folders needs an index page: without one the folder answers 404, as
        // noindex does, and the redirect that shows the encoding would never be sent.
        for (const char* name : {"q?dir", "h#dir", "p%dir", "t:1"}) site.write(std::string(name) + "/index.html", "");
        for (const char* name : {"f?x", "f#x", "f:1"}) site.write(name, "");
        handler = makeSiteRoot(site.path());
    }
    TempDir site;
    Handler handler;
};

TEST_F(SiteRoot, PagesRedirectsAndRefusals) {
    const std::string missing = "404 page not found\n";
    // Redirect targets are relative to the requested path: "/app" goes to "app/", while
    // "/main.js/" already sits one level deeper and needs "../main.js". "/index.html" is
    // redirected by its name alone, even where no such file exists. "../f:1" needs no "./", as its
    // first segment is "..". The NUL row passes its length, 8 + 1 + 4 = 13, because a string built
    // from the literal alone would stop at the NUL.
    check(handler, {
        {"root page", at("/"), 200, std::nullopt, "<h1>home</h1>"},
        {"index to ./", at("/index.html"), 301, "./", std::nullopt},
        {"query kept", at("/index.html", "v=2"), 301, "./?v=2", std::nullopt},
        {"sub index", at("/app/index.html"), 301, "./", std::nullopt},
        {"missing index still redirected", at("/nothing/index.html"), 301, "./", std::nullopt},
        {"directory gets slash", at("/app"), 301, "app/", std::nullopt},
        {"directory gets slash, query kept", at("/app", "a=1&b"), 301, "app/?a=1&b", std::nullopt},
        {"not re-encoded", at("/my dir"), 301, "my dir/", std::nullopt},
        // Bytes that would end the path, or start a scheme, are encoded so the name survives.
        {"question mark", at("/q?dir"), 301, "q%3Fdir/", std::nullopt},
        {"hash", at("/h#dir"), 301, "h%23dir/", std::nullopt},
        {"percent", at("/p%dir", "v=1"), 301, "p%25dir/?v=1", std::nullopt},
        {"colon in first segment", at("/t:1"), 301, "./t:1/", std::nullopt},
        {"file question mark", at("/f?x/"), 301, "../f%3Fx", std::nullopt},
        {"file hash", at("/f#x/"), 301, "../f%23x", std::nullopt},
        {"file colon", at("/f:1/"), 301, "../f:1", std::nullopt},
        {"directory page", at("/app/"), 200, std::nullopt, "<h1>app</h1>"},
        {"file", at("/app/main.js"), 200, std::nullopt, "let app;"},
        {"doubled slashes cleaned", at("/app//main.js"), 200, std::nullopt, "let app;"},
        {"file loses slash", at("/main.js/"), 301, "../main.js", std::nullopt},
        {"no listing", at("/noindex/"), 404, std::nullopt, missing},
        {"no listing without slash", at("/noindex"), 404, std::nullopt, missing},
        {"missing file", at("/missing.js"), 404, std::nullopt, missing},
        {"dot-dot stays inside", at("/../../main.js"), 200, std::nullopt, "let x;"},
        {"path without leading slash", at("app"), 301, "app/", std::nullopt},
        {"NUL never cuts the name", at(std::string("/main.js\0.png", 13)), 500, std::nullopt,
         "500 Internal Server Error\n"},
    });
}

TEST_F(SiteRoot, RootWithoutIndexAndMissingSite) {
    // The handler was built while index.html still existed, so the 404 shows that the page is
    // looked up for each request and not remembered.
    ASSERT_EQ(::unlink((site / "index.html").c_str()), 0);
    EXPECT_EQ(testing::get(handler, "/").status, 404);
    // A root folder that does not exist is no error when the handler is built; it shows up as a
    // 404 for each request.
    Handler nowhere = makeSiteRoot(site / "does-not-exist");
    EXPECT_EQ(testing::get(nowhere, "/").status, 404);
    EXPECT_EQ(testing::get(nowhere, "/main.js").status, 404);
}

// The root's page is opened before its directory; whatever else stands at that name gets the
// answers the directory steps give.
TEST(SiteRootPage, RootAnswersWhateverIndexHtmlIs) {
    // `make` fills a new, empty site for its row, so no row sees the files of another.
    struct Case {
        const char* name;
        std::function<void(TempDir&)> make;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"a page", [](TempDir& d) { d.write("index.html", "<h1>home</h1>"); }, 200, "<h1>home</h1>"},
        {"nothing", [](TempDir& d) { d.write("other.html", "x"); }, 404, "404 page not found\n"},
        {"a link to nothing", [](TempDir& d) { ASSERT_EQ(::symlink("gone", (d / "index.html").c_str()), 0); }, 404,
         "404 page not found\n"},
        // The site never lists a directory, not even through a folder named index.html.
        {"a folder", [](TempDir& d) { d.write("index.html/inner.txt", "x"); }, 404, "404 page not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir site;
        c.make(site);
        Handler handler = makeSiteRoot(site.path());
        testing::Answer answer = testing::get(handler, "/");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    // The same case one level down, where the page is not at the root: app/index.html exists but
    // is a folder, so "/app/" has no page to send.
    TempDir site;
    site.write("app/index.html/x", "x");
    EXPECT_EQ(testing::get(makeSiteRoot(site.path()), "/app/").status, 404);
}

// Opens names through the folder directly, without a handler. A directory that lacks an index
// fails with notFound, the kind that ENOENT gives, so it answers the same 404 as a name that does
// not exist.
TEST_F(SiteRoot, SiteFolderOnlyOpensDirectoriesWithAnIndex) {
    SiteFolder fileSystem(site.path());
    ServingContext context;
    FileResult<FileTree::Opened> app = fileSystem.open(testing::requestIn(context), "/app");
    ASSERT_TRUE(app.ok());
    EXPECT_TRUE(app.value().file.status().value().isDirectory);
    FileResult<FileTree::Opened> bare = fileSystem.open(testing::requestIn(context), "/noindex");
    ASSERT_FALSE(bare.ok());
    EXPECT_EQ(bare.error().kind, FailureKind::notFound);
}

// The named-file operation through the data route, over a directory of test files.
class NamedFile : public ::testing::Test {
protected:
    // The times are set in a needed order: creating index.html changes the time of "sub", so the
    // folder is stamped after the file is written. The two times differ so that a test can tell
    // which of them was sent. "page" has no extension, so its type has to come from its content.
    void SetUp() override {
        data.write("a.json", "{\"title\":\"A\"}");
        data.write("DATA.JSON", "[]");
        data.write("v.must", "Hello {{name}}");
        data.write("page", "<h1>no extension</h1>");
        data.write("a..b", "dots");
        data.write("epoch.txt", "old");
        setModified(data / "epoch.txt", 0);
        data.write("sub/index.html", "<h1>sub</h1>");
        setModified(data / "sub/index.html", 1000000000);
        setModified(data / "sub", 1100000000);
        data.write("plain/x.txt", "x");
        handler = makeDataRoute(data.path(), false);
    }
    TempDir data;
    Handler handler;
};

TEST_F(NamedFile, Answers) {
    const std::string missing = "404 page not found\n";
    // Here a ".." element is refused with 400, where the site root resolves it instead, and a
    // backslash counts as a separator for that test. Only a whole element is refused: "a..b" is an
    // ordinary name. The NUL rows pass their lengths, 12 + 1 + 4 = 17 and 9 + 1 + 10 = 20, so that
    // the bytes after the NUL reach the handler.
    check(handler, {
        {"file", at("/data/a.json"), 200, std::nullopt, "{\"title\":\"A\"}"},
        {"POST gets the file", at("/data/a.json", "", "POST"), 200, std::nullopt, "{\"title\":\"A\"}"},
        {"directory gets slash", at("/data/sub"), 301, "sub/", std::nullopt},
        {"query kept", at("/data/sub", "x=%20"), 301, "sub/?x=%20", std::nullopt},
        {"index page", at("/data/sub/"), 200, std::nullopt, "<h1>sub</h1>"},
        {"index redirected", at("/data/sub/index.html"), 301, "./", std::nullopt},
        {"listing", at("/data/plain/"), 200, std::nullopt, "<pre>\n<a href=\"x.txt\">x.txt</a>\n</pre>\n"},
        {"backslash dot-dot", at("/data/a\\..\\b"), 400, std::nullopt, "invalid URL path\n"},
        {"slash dot-dot", at("/data/sub/../a.json"), 400, std::nullopt, "invalid URL path\n"},
        {"dots inside a name", at("/data/a..b"), 200, std::nullopt, "dots"},
        {"through a regular file", at("/data/a.json/x"), 404, std::nullopt, missing},
        {"missing", at("/data/missing.json"), 404, std::nullopt, missing},
        {"missing folder", at("/data/none/a.json"), 404, std::nullopt, missing},
        {"NUL in the name", at(std::string("/data/a.json\0.png", 17)), 500, std::nullopt,
         "500 Internal Server Error\n"},
        {"NUL in the folder", at(std::string("/data/sub\0/index.htm", 20)), 500, std::nullopt,
         "500 Internal Server Error\n"},
    });
}

TEST_F(NamedFile, ContentHeaders) {
    struct Case {
        std::string path;
        std::string type;
    };
    // The extension is matched without regard to case, as DATA.JSON shows, and a folder with an
    // index page takes the type of that page.
    const std::vector<Case> cases = {
        {"/data/a.json", "application/json"},
        {"/data/DATA.JSON", "application/json"},
        {"/data/v.must", "text/plain; charset=utf-8"},
        {"/data/page", "text/html; charset=utf-8"},
        {"/data/sub/", "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Answer answer = testing::get(handler, c.path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
        EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
        // The header is compared with the bytes received, so a length taken from the folder
        // instead of its index page would fail for "/data/sub/".
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
        EXPECT_TRUE(answer.streamed);
    }
    // The sniffed file is still sent from its first byte.
    EXPECT_EQ(testing::get(handler, "/data/page").body, "<h1>no extension</h1>");
    // The index page carries its own time, not the directory's.
    EXPECT_EQ(testing::get(handler, "/data/sub/").header("Last-Modified"), "Sun, 09 Sep 2001 01:46:40 GMT");
    // A modification time of exactly 0 counts as unknown: the header is left out, but the file is
    // still sent.
    EXPECT_EQ(testing::get(handler, "/data/epoch.txt").header("Last-Modified"), std::nullopt);
    EXPECT_EQ(testing::get(handler, "/data/epoch.txt").body, "old");
}

// HEAD must announce what GET would send, including the length of a body that it leaves out.
TEST_F(NamedFile, HeadHasTheHeadersOfGetAndNoBody) {
    Answer full = testing::get(handler, "/data/a.json");
    Answer head = testing::run(handler, at("/data/a.json", "", "HEAD"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_FALSE(head.streamed);
    // The two answers may be made in different seconds, so Date cannot be compared.
    auto withoutDate = [](std::vector<std::pair<std::string, std::string>> headers) {
        std::erase_if(headers, [](const auto& h) { return h.first == "Date"; });
        return headers;
    };
    EXPECT_EQ(withoutDate(head.headers), withoutDate(full.headers));
    // The length of {"title":"A"}, although no body came.
    EXPECT_EQ(head.header("Content-Length"), "13");
}

TEST_F(NamedFile, ConditionalAndRangeSteps) {
    // Both times are the second written as 01:46:40 in the requests below. A time equal to the one
    // in If-Modified-Since counts as unchanged, which gives the 304.
    setModified(data / "a.json", 1000000000);
    setModified(data / "plain", 1000000000);
    auto withField = [](std::string path, std::string name, std::string value) {
        Call call = at(std::move(path));
        call.fields.emplace_back(std::move(name), std::move(value));
        return call;
    };
    Answer file = testing::run(handler, withField("/data/a.json", "If-Modified-Since", "Sun, 09 Sep 2001 01:46:40 GMT"));
    EXPECT_EQ(file.status, 304);
    EXPECT_EQ(file.header("Last-Modified"), "Sun, 09 Sep 2001 01:46:40 GMT");
    Answer listing = testing::run(handler, withField("/data/plain/", "If-Modified-Since", "Sun, 09 Sep 2001 01:46:40 GMT"));
    EXPECT_EQ(listing.status, 304);
    // A listing is checked against the time of its directory, yet that time is not sent, unlike
    // for a file.
    EXPECT_EQ(listing.header("Last-Modified"), std::nullopt);
    // Both ends of a range are included, so 2-6 is 6 - 2 + 1 = 5 bytes: offset 0 is the brace, 1
    // the quote, and 2 to 6 hold "title".
    Answer range = testing::run(handler, withField("/data/a.json", "Range", "bytes=2-6"));
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.header("Content-Length"), "5");
    EXPECT_EQ(range.body, "title");
}

TEST_F(NamedFile, OtherFailuresAre500AndUnseekableFiles) {
    // A link to itself makes the open fail with ELOOP, which is neither a missing file nor a
    // denied one and so falls to the general 500.
    ASSERT_EQ(::symlink("loop", (data / "loop").c_str()), 0);
    Answer loop = testing::get(handler, "/data/loop");
    EXPECT_EQ(loop.status, 500);
    EXPECT_EQ(loop.body, "500 Internal Server Error\n");

    // A FIFO is opened without waiting for a writer; it cannot be set back after sniffing.
    ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0644), 0);
    Answer pipe = testing::get(handler, "/data/pipe");
    EXPECT_EQ(pipe.status, 500);
    EXPECT_EQ(pipe.body, "seeker can't seek\n");
    EXPECT_TRUE(pipe.header("Last-Modified").has_value()) << "headers set before a failure stay";

    // With a type from its name it is not sniffed; a range of it is refused (it has no size), while
    // a regular file's range is sent.
    ASSERT_EQ(::mkfifo((data / "pipe.txt").c_str(), 0644), 0);
    // "a..b" holds "dots", so its bytes 0-1 are "do". It runs beside the FIFO to show that the
    // same request succeeds on a file that has a size.
    for (const char* name : {"pipe.txt", "a..b"}) {
        SCOPED_TRACE(name);
        testing::Call call;
        call.path = std::string("/data/") + name;
        call.fields = {{"Range", "bytes=0-1"}};
        Answer ranged = testing::run(handler, call);
        if (std::string(name) == "pipe.txt") {
            EXPECT_EQ(ranged.status, 416);
        } else {
            EXPECT_EQ(ranged.status, 206);
            EXPECT_EQ(ranged.body, "do");
        }
    }
}

// A refusal made after the file was looked at takes out what the reply had set for the file (its
// type, Accept-Ranges) and keeps its Last-Modified and what the route set before the handler.
TEST_F(NamedFile, RefusalsKeepTheRoutesHeadersAndTheFileTime) {
    const std::string fileTime = "Sun, 09 Sep 2001 01:46:40 GMT";
    setModified(data / "a.json", 1000000000);
    ASSERT_EQ(::mkfifo((data / "pipe").c_str(), 0644), 0);
    // The FIFO gets the same time as a.json so that its row can share the expected header list.
    setModified(data / "pipe", 1000000000);
    // The wrapper puts Cache-Control on the answer, so finding it on a refusal shows that clearing
    // the file's headers did not reach the route's.
    const Handler route = revalidatedOnEveryUse(handler);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The lists are compared in order, and the headers come back sorted by name, so entries must
    // be kept in that order.
    const Headers refusal = {{"Cache-Control", "no-cache"},
                             {"Content-Type", "text/plain; charset=utf-8"},
                             {"Last-Modified", fileTime},
                             {"X-Content-Type-Options", "nosniff"}};
    Headers overlap = refusal;
    // Goes in at index 1 to keep the order: after Cache-Control and before Content-Type. The 13 is
    // the size of a.json.
    overlap.insert(overlap.begin() + 1, {"Content-Range", "bytes */13"});
    struct Case {
        std::string name;
        std::string path;
        std::string range;
        int status;
        Headers headers;  // without Date and Content-Length
    };
    // Two kinds of 416: "9-0" ends before it starts and is malformed, so no Content-Range is sent;
    // "99-" is well formed but starts beyond the 13 bytes, so the answer states the size.
    const std::vector<Case> cases = {
        {"the file itself", "/data/a.json", "", 200,
         {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-cache"}, {"Content-Type", "application/json"},
          {"Last-Modified", fileTime}}},
        {"invalid range", "/data/a.json", "bytes=9-0", 416, refusal},
        {"range past the end", "/data/a.json", "bytes=99-", 416, overlap},
        {"cannot seek back after sniffing", "/data/pipe", "", 500, refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call = at(c.path);
        if (!c.range.empty()) call.fields = {{"Range", c.range}};
        Answer answer = testing::run(route, call);
        EXPECT_EQ(answer.status, c.status);
        // Date follows the clock and Content-Length differs with each row's body, so neither can
        // stand in a shared list.
        std::erase_if(answer.headers, [](const auto& h) { return h.first == "Date" || h.first == "Content-Length"; });
        EXPECT_EQ(answer.headers, c.headers);
    }
}

TEST_F(NamedFile, PermissionDeniedIs403) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    // The content is written before the mode is taken away, as an ordinary user could not open the
    // file for writing afterwards.
    data.write("secret.json", "{}");
    ASSERT_EQ(::chmod((data / "secret.json").c_str(), 0), 0);
    Answer answer = testing::get(handler, "/data/secret.json");
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "403 Forbidden\n");
}

// Follows an errno value through the three steps: to a failure kind, to the text with the system's
// message, and to the answer. EACCES and EPERM share one kind. EINVAL and EIO give the same 500
// body, so the client is not told the cause, which appears only in the text.
TEST(ErrorMapping, KindsAndAnswers) {
    struct Case {
        int code;
        FailureKind kind;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {ENOENT, FailureKind::notFound, 404, "404 page not found\n"},
        {EACCES, FailureKind::permissionDenied, 403, "403 Forbidden\n"},
        {EPERM, FailureKind::permissionDenied, 403, "403 Forbidden\n"},
        {EINVAL, FailureKind::other, 500, "500 Internal Server Error\n"},
        {EIO, FailureKind::other, 500, "500 Internal Server Error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FileFailure failure = failureFromErrno("open", c.code);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failureText(failure, "x/y"), "open x/y: " + systemErrorText(c.code));
        Handler answer = [&failure](ResponseWriter& writer, const Request&) {
            writeReply(writer, failureReply(failure, {}));
        };
        Answer sent = testing::get(answer, "/x/y");
        EXPECT_EQ(sent.status, c.status);
        EXPECT_EQ(sent.body, c.body);
    }
}

// A name is resolved as if the root were "/" and only then joined, so leading ".." elements
// vanish: "../../etc/passwd" becomes "/etc/passwd" and ends up as "/srv/defs/etc/passwd". Dots in
// the root itself are kept, as "../x" shows, and an empty root leaves the name relative.
TEST(DiskFolder, FullPathsStayInsideTheRoot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.json", "/srv/defs/a.json"},
        {"", "/srv/defs"},
        {"/", "/srv/defs"},
        {"../../etc/passwd", "/srv/defs/etc/passwd"},
        {"sub//./x/../y", "/srv/defs/sub/y"},
    };
    DiskFolder fileSystem("/srv/defs/");
    for (const auto& [name, full] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fileSystem.fullPath(name), full);
    }
    EXPECT_EQ(DiskFolder("").fullPath("a"), "a");
    EXPECT_EQ(DiskFolder("../x").fullPath("../a"), "../x/a");
}

// Opened through a link, the file reports the name it was asked for, but the size and time of the
// target.
TEST(FileStatus, BaseNameAsOpenedAndSubSecondTime) {
    TempDir dir;
    dir.write("target.json", "12345");
    ASSERT_EQ(::symlink("target.json", (dir / "link.txt").c_str()), 0);
    // 250 nanoseconds past a whole second, so a status that dropped the fraction would fail. The
    // file system under the test has to store times that finely.
    struct timespec times[2] = {{1000000000, 250}, {1000000000, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "target.json").c_str(), times, 0), 0);
    ServingContext context;
    FileResult<File> opened = DiskFolder(dir.path()).openFile(testing::requestIn(context), "link.txt");
    ASSERT_TRUE(opened.ok());
    FileResult<FileStatus> status = opened.value().status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value().name, "link.txt");
    EXPECT_EQ(status.value().size, 5);
    EXPECT_FALSE(status.value().isDirectory);
    EXPECT_EQ(status.value().modified.seconds, 1000000000);
    EXPECT_EQ(status.value().modified.nanoseconds, 250);
}

// A serving thread's context serves one request after another: what an earlier answer left in it
// never shows in a later one.
TEST_F(NamedFile, AnswersInAUsedContextAreTheAnswersMadeFresh) {
    setModified(data / "a.json", 1000000000);
    auto withField = [](Call call, std::string name, std::string value) {
        call.fields.emplace_back(std::move(name), std::move(value));
        return call;
    };
    // The order puts unlike answers next to each other: a range before a 404, a 304 before a
    // listing, a refused range before a redirect. A header, status or body left over from one
    // would then show in the next.
    const std::vector<Call> calls = {
        withField(at("/data/a.json"), "Range", "bytes=2-5"),
        at("/data/missing.json"),
        at("/data/a.json"),
        at("/data/page"),
        withField(at("/data/a.json"), "If-Modified-Since", "Sun, 09 Sep 2001 01:46:40 GMT"),
        at("/data/"),
        withField(at("/data/a.json"), "Range", "bytes=99-"),
        at("/data/sub"),
        at("/data/x/../DATA.JSON"),
        at("/data/a.json/x"),
        at("/data/missing.json"),
    };
    ServingContext context;
    auto withoutDate = [](Answer answer) {
        std::erase_if(answer.headers, [](const auto& h) { return h.first == "Date"; });
        return answer;
    };
    // In the first round the first call meets an unused context. The second round repeats it in
    // one that the last call has already used.
    for (int round = 0; round < 2; ++round) {
        for (const Call& call : calls) {
            SCOPED_TRACE(call.path + " " + (call.fields.empty() ? "" : call.fields.front().second));
            // `served` is a copy that points at the shared context; `call` stays without one and
            // gives the answer to compare with.
            Call served = call;
            served.serving = &context;
            const Answer fresh = withoutDate(testing::run(handler, call));
            const Answer kept = withoutDate(testing::run(handler, served));
            EXPECT_EQ(kept.status, fresh.status);
            EXPECT_EQ(kept.headers, fresh.headers);
            EXPECT_EQ(kept.body, fresh.body);
        }
    }
}

// The entry is joined to the path with exactly one slash, whether or not the path ends in one, and
// an empty entry adds nothing.
TEST(FailureText, NamesTheCallThePathAndTheEntry) {
    struct Case {
        const char* operation;
        const char* path;
        const char* entry;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"open", "data/x.json", "", "open data/x.json: " + systemErrorText(ENOENT)},
        {"lstat", "data", "gone", "lstat data/gone: " + systemErrorText(ENOENT)},
        {"lstat", "data/", "gone", "lstat data/gone: " + systemErrorText(ENOENT)},
    };
    for (const Case& c : cases) {
        FileFailure failure = failureFromErrno(c.operation, ENOENT);
        failure.entry = c.entry;
        EXPECT_EQ(failureText(failure, c.path), c.text);
    }
}

// Trailing slashes are dropped before the last element is taken, so "/data/sub//" gives "sub". An
// empty path gives "." and a path of slashes alone gives "/", so the result is not empty in either
// case.
TEST(PathBase, Forms) {
    EXPECT_EQ(pathBase(""), ".");
    EXPECT_EQ(pathBase("///"), "/");
    EXPECT_EQ(pathBase("/data/sub"), "sub");
    EXPECT_EQ(pathBase("/data/sub//"), "sub");
    EXPECT_EQ(pathBase("sub"), "sub");
}

}  // namespace
}  // namespace defview

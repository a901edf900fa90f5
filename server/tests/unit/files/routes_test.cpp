/*
 * Runs the data, template and docs routes against real files in a temporary folder and checks the
 * answer and the log lines of each request. Every test builds a handler from a folder and a trace
 * flag, sends it request paths, and compares status, body or headers. The data and template routes
 * list folders and clean the joined path, while the docs route serves regular files and joins the
 * path as it is. Log lines are collected by a LogCapture, which has to exist before the requests
 * it is meant to see.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/data_route.hpp"
#include "files/docs_route.hpp"
#include "files_test_support.hpp"

namespace defview {
namespace {

using testing::Answer;
using testing::LogCapture;
using testing::TempDir;
using testing::WorkingDirectory;
using Lines = std::vector<std::string>;

class FolderRoutes : public ::testing::Test {
protected:
    // Each file has its own text, so the body of an answer tells which folder the path was joined
    // to.
    void SetUp() override {
        work.write("data/a.json", "working data");
        work.write("template/v.must", "working template");
        work.write("defs/a.json", "relative defs");
        work.write("srv/defs/a.json", "absolute defs");
        work.write("srv/defs/data/a.json", "nested data");
        work.write("srv/views/v.must", "absolute template");
    }
    TempDir work;
};

TEST_F(FolderRoutes, Joins) {
    // The relative folders and the empty ones, which fall back to data/ and template/, are looked
    // up from the working directory, so it has to be the temporary folder.
    WorkingDirectory here(work.path());
    struct Case {
        std::string dataDirectory;
        std::string templateDirectory;
        std::string path;
        std::string body;
    };
    // An empty string selects the fallback folder. "/data/data/a.json" loses just its first
    // "data/": if both were stripped, the answer would be "absolute defs" instead of "nested
    // data".
    const std::vector<Case> cases = {
        {"", "", "/data/a.json", "working data"},
        {"", "", "/template/v.must", "working template"},
        {"defs/", "", "/data/a.json", "relative defs"},
        {work / "srv/defs", "", "/data/a.json", "absolute defs"},
        {work / "srv/defs", "", "/data/data/a.json", "nested data"},
        {"", work / "srv/views", "/template/v.must", "absolute template"},
        {"", "./srv//views/", "/template/v.must", "absolute template"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataDirectory + c.templateDirectory + " " + c.path);
        Handler handler = c.path.starts_with("/data/") ? makeDataRoute(c.dataDirectory, false)
                                                       : makeTemplateRoute(c.templateDirectory, false);
        Answer answer = testing::get(handler, c.path);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.body);
    }
}

// With nothing left after the prefix, the folder itself is listed, with a slash after the name of
// a subfolder. A folder that does not exist is no error when the route is made; it shows as a 404
// on request.
TEST_F(FolderRoutes, RouteRootIsTheDirectoryItself) {
    Answer answer = testing::get(makeDataRoute(work / "srv/defs", false), "/data/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<pre>\n<a href=\"a.json\">a.json</a>\n<a href=\"data/\">data/</a>\n</pre>\n");
    EXPECT_EQ(testing::get(makeDataRoute(work / "missing", false), "/data/a.json").status, 404);
}

TEST_F(FolderRoutes, TraceLines) {
    {
        // This capture sits in its own block so that it ends before the one for the tracing
        // handlers starts.
        LogCapture log;
        testing::get(makeDataRoute(work / "srv/defs", false), "/data/a.json");
        EXPECT_EQ(log.lines(), Lines{}) << "no trace lines without -trace";
    }
    Handler data = makeDataRoute(work / "srv/defs", true);
    Handler views = makeTemplateRoute(work / "srv/views", true);
    LogCapture log;
    testing::get(data, "/data/a.json");
    testing::get(data, "/data/missing.json");
    testing::get(views, "/template/v.must");
    testing::get(data, "/data/x\ny");
    // The resolved path is logged even when no such file exists. The newline in the last path
    // appears as \x0a, so one request cannot spread over two log lines.
    EXPECT_EQ(log.lines(), (Lines{
                               "resolved data folder: " + work / "srv/defs/a.json",
                               "resolved data folder: " + work / "srv/defs/missing.json",
                               "resolved template folder: " + work / "srv/views/v.must",
                               "resolved data folder: " + work / "srv/defs/x\\x0ay",
                           }));
}

class DocsRoute : public ::testing::Test {
protected:
    // The nested docs folder tests that the prefix is removed once. index.html is there to show
    // that a folder is refused even when it contains one, and secret.md is the target of the odd
    // paths further down.
    void SetUp() override {
        manual = work.mkdir("manual");
        work.write("manual/guide/intro.md", "intro");
        work.write("manual/guide/index.html", "<h1>index</h1>");
        work.write("manual/docs/a.md", "nested");
        work.write("manual/secret.md", "secret");
    }
    TempDir work;
    std::string manual;
};

// Nine lines come from six requests: each one logs its resolved path, and the three that end in
// 404 add a second line. That line names the open error for a missing file, but is a stat error
// for a folder, which exists and is still not served. A request for index.html is redirected to
// "./" and logs no error.
TEST_F(DocsRoute, ServesAndLogs) {
    Handler docs = makeDocsRoute(manual, true);
    LogCapture log;
    Answer intro = testing::get(docs, "/docs/guide/intro.md");
    EXPECT_EQ(intro.status, 200);
    EXPECT_EQ(intro.body, "intro");
    EXPECT_EQ(testing::get(docs, "/docs/docs/a.md").body, "nested");
    Answer missing = testing::get(docs, "/docs/missing.md");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(testing::get(docs, "/docs/").status, 404);
    EXPECT_EQ(testing::get(docs, "/docs/guide/index.html").header("Location"), "./");
    EXPECT_EQ(testing::get(docs, "/docs/guide/").status, 404);
    EXPECT_EQ(log.lines(), (Lines{
                               "resolved docs folder: \"" + manual + "/guide/intro.md\"",
                               "resolved docs folder: \"" + manual + "/docs/a.md\"",
                               "resolved docs folder: \"" + manual + "/missing.md\"",
                               "fetch docs error: \"" + manual + "/missing.md\" with open " + manual +
                                   "/missing.md: no such file or directory",
                               "resolved docs folder: \"" + manual + "/\"",
                               "fetch docs stat error: \"" + manual + "/\"",
                               "resolved docs folder: \"" + manual + "/guide/index.html\"",
                               "resolved docs folder: \"" + manual + "/guide/\"",
                               "fetch docs stat error: \"" + manual + "/guide/\"",
                           }));
}

TEST_F(DocsRoute, RefusalsAreLoggedWithoutTrace) {
    Handler docs = makeDocsRoute(manual + "/", false);  // joined without cleaning
    LogCapture log;
    EXPECT_EQ(testing::get(docs, "/docs/guide/intro.md").body, "intro");
    EXPECT_EQ(testing::get(docs, "/docs/guide").status, 404);
    // The backslashes count as separators here, so the ".." between them is found and answered
    // with 400. This happens before any logging, which is why the expected lines do not mention
    // the request.
    Answer dotDot = testing::get(docs, "/docs/a\\..\\secret.md");
    EXPECT_EQ(dotDot.status, 400);
    EXPECT_EQ(dotDot.body, "invalid URL path\n");
    // A NUL ends no name early: the route refuses it as it refuses any unopenable path.
    Answer nul = testing::get(docs, std::string("/docs/secret.md\0.png", 20));
    // The length of 20 is given because a plain C string would end at the NUL and ask for
    // secret.md, which exists: 15 characters, the NUL, and 4 more for ".png".
    EXPECT_EQ(nul.status, 404);
    // The successful request leaves no line because tracing is off. The double slash comes from
    // the folder's own trailing slash, which the docs route does not clean away.
    EXPECT_EQ(log.lines(), (Lines{
                               "fetch docs stat error: \"" + manual + "//guide\"",
                               "fetch docs error: \"" + manual + "//secret.md\\x00.png\" with open " + manual +
                                   "//secret.md\\x00.png: invalid argument",
                           }));
}

TEST_F(DocsRoute, EmptyDirectoryFallsBackForEveryRequest) {
    // From one/two/three the fallback "../../../docs/" leads back to this docs folder. The second
    // file would be found if the "docs/" part were lost on the way.
    work.write("docs/guide/intro.md", "fallback intro");
    work.write("guide/intro.md", "wrong folder");
    std::string deep = work.mkdir("one/two/three");
    WorkingDirectory here(deep);
    Handler docs = makeDocsRoute("", true);
    LogCapture log;
    // The second round shows that the handler still uses the fallback after its first request.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Answer answer = testing::get(docs, "/docs/guide/intro.md");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "fallback intro");
    }
    EXPECT_EQ(log.lines(), (Lines{"resolved docs folder: \"../../../docs/guide/intro.md\"",
                                  "resolved docs folder: \"../../../docs/guide/intro.md\""}));
}

}  // namespace
}  // namespace defview

// The catalogue at /api/view through the real executable: the answer, refused methods, the fixed
// data folder, and broken data files that cost one request but never the server.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::Response;
using e2e::ScratchDir;
using e2e::ServerProcess;

// The fixed start of every catalogue answer expected here. It ends after the comma that follows
// "custom", so a test completes it by appending the "files" list and the closing brace. Bodies are
// compared whole, so a change of key order or spacing in the answer fails these tests.
const std::string kCustom =
    R"({"custom":[{"extension":"template","renderer":"QUORVEXREFERENCE:Mustache","url":"template/quorvex_view.must"}],)";

// The method goes out exactly as given, so a test can send "get" in lower case. "Connection:
// close" makes each exchange a connection of its own, with nothing carried over to the next.
std::string request(std::string_view method, std::string_view target = "/api/view") {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

// The last argument tells the harness that an answer to HEAD has no body, whatever its
// Content-Length says. Without an answer this records a failure and returns an empty Response,
// since ASSERT_ macros can't be used in a function that returns a value; the caller's own checks
// then run on that empty Response.
Response mustExchange(const ServerProcess& server, std::string_view method, std::string_view target = "/api/view") {
    std::optional<Response> response = e2e::exchange(server.port(), request(method, target), method == "HEAD");
    if (!response) {
        ADD_FAILURE() << "no response to " << method << " " << target;
        return {};
    }
    return *response;
}

class CatalogueRoute : public testing::Test {
protected:
    // Each test has a fresh folder. As a fixture member it outlives the server, which is a local
    // of the test body, so the folder is still there until the server object is gone.
    ScratchDir dir;
};

TEST_F(CatalogueRoute, AnswersGetWithTheCatalogueAndRefusesOtherMethods) {
    // "b.json" is written before "a.json", yet the answer must list "a.json" first: the order does
    // not follow creation.
    dir.write("data/b.json", R"({"title":"Beta"})");
    dir.write("data/a.json", R"({"title":"Q&A <1>"})");
    ServerProcess server = ServerProcess::start(dir.path());
    const std::string body = kCustom + R"("files":[{"fileName":"a.json","describe":"Q\u0026A \u003c1\u003e"},)" +
                             R"({"fileName":"b.json","describe":"Beta"}]})";

    // One endpoint under three spellings: the query plays no part in choosing the route, and %76
    // is decoded to "v" before the route is looked up.
    for (const char* target : {"/api/view", "/api/view?x=1", "/api/%76iew"}) {
        SCOPED_TRACE(target);
        const Response answer = mustExchange(server, "GET", target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(body.size()));
        EXPECT_EQ(answer.body, body);
    }
    // Not this endpoint: the greeting answers everything else under /api/.
    EXPECT_EQ(mustExchange(server, "GET", "/api/view/").header("Content-Type"), "text/html; charset=utf-8");

    // Methods are case-sensitive, so "get" is refused just like POST.
    for (const char* method : {"HEAD", "POST", "get"}) {
        SCOPED_TRACE(method);
        const Response answer = mustExchange(server, method);
        EXPECT_EQ(answer.status, 405);
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        // The refusal is 30 characters and a line end, 31 bytes. HEAD announces the same length
        // although its body is left out.
        EXPECT_EQ(answer.header("Content-Length"), "31");
        EXPECT_EQ(answer.body, std::string(method) == "HEAD" ? "" : "Only GET requests are allowed!\n");
    }
}

TEST_F(CatalogueRoute, ListsTheWorkingDirectorysDataFolderWhateverDataSays) {
    dir.write("data/a.json", R"({"title":"Here"})");
    dir.write("defs/other.json", R"({"title":"Elsewhere"})");
    // The option moves only the /data/ route. The catalogue's handler is registered without the
    // settings, so it goes on reading "data" under the working directory. The two files have
    // different names and titles, so the answer shows which folder was read.
    ServerProcess server = ServerProcess::start(dir.path(), {"-data", "defs"});
    EXPECT_EQ(mustExchange(server, "GET").body, kCustom + R"("files":[{"fileName":"a.json","describe":"Here"}]})");
    // The data route itself does serve the other folder.
    EXPECT_EQ(mustExchange(server, "GET", "/data/other.json").status, 200);
}

// A broken folder or file answers 500 and logs what to fix; the next request is served.
TEST_F(CatalogueRoute, BrokenDataAnswers500AndTheServerGoesOn) {
    struct Case {
        // An empty name stands for the case with no data folder at all.
        std::string name;
        std::string content;  // ignored for the folder and link cases
        std::string logLine;
    };
    // Offsets count bytes from 0. In big.json the number starts at 17, after {"title":"A","n": and
    // its 1e400 is beyond the largest double, about 1.8e308. In two.json the first object fills
    // bytes 0 to 12, so the second brace is at 13. A title that is absent, null or in a document
    // that is itself null gives the same message, while a list is refused earlier, for its
    // top-level type.
    const std::vector<Case> cases = {
        {"", "", "open data/: no such file or directory"},
        {"notitle.json", "{}", "error with json read data/notitle.json: \"title\" is missing or not a text"},
        {"nulltitle.json", R"({"title":null})", "error with json read data/nulltitle.json: \"title\" is missing or not a text"},
        {"null.json", "null", "error with json read data/null.json: \"title\" is missing or not a text"},
        {"list.json", "[]", "error with json read data/list.json: top-level value is not an object at offset 0"},
        {"big.json", R"({"title":"A","n":1e400})", "error with json read data/big.json: number out of range at offset 17"},
        {"two.json", R"({"title":"A"}{})", "error with json read data/two.json: data after the top-level value at offset 13"},
    };
    // One server lives through all the cases while its data folder is removed and rebuilt, so
    // every answer has to come from the disk as it is at that request.
    ServerProcess server = ServerProcess::start(dir.path());
    const std::filesystem::path data = dir.path() / "data";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        // Clears what the previous case left, so that only this case's file can be to blame.
        // Removing a folder that does not exist is no error.
        std::filesystem::remove_all(data);
        if (!c.name.empty()) {
            // A sound document lies beside the broken one: a single bad file fails the whole
            // catalogue instead of being dropped from the list.
            dir.write("data/good.json", R"({"title":"Good"})");
            dir.write("data/" + c.name, c.content);
        }
        const Response failed = mustExchange(server, "GET");
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.header("Content-Type"), "text/plain; charset=utf-8");
        // The client gets only the general text; the file name and the cause go to the log.
        EXPECT_EQ(failed.body, "500 Internal Server Error\n");
        // The space in front and the line end behind pin the message to the end of its log line,
        // so extra text after it would fail. The log is waited for because it comes from another
        // process.
        EXPECT_TRUE(server.waitForLog(" " + c.logLine + "\n")) << server.stderrText();

        // Repairs the folder without a restart: the failure must not be remembered.
        std::filesystem::remove_all(data);
        dir.write("data/good.json", R"({"title":"Good"})");
        const Response next = mustExchange(server, "GET");
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, kCustom + R"("files":[{"fileName":"good.json","describe":"Good"}]})");
    }
    EXPECT_TRUE(server.running());
}

// An editor's lock file (a link to nothing) is not a document: the catalogue leaves it out and
// logs nothing; each broken file costs one log line, never a trace.
TEST_F(CatalogueRoute, LockFilesAreLeftOutAndBrokenTitlesLogOneLine) {
    dir.write("data/a.json", R"({"title":"A"})");
    // The link's target need not exist for the link to be made. Its name ends in ".json", so the
    // extension alone would let it into the list, and opening it would then fail.
    std::filesystem::create_symlink("user@host.4242:1700000000", dir.path() / "data/.#a.json");
    ServerProcess server = ServerProcess::start(dir.path());
    const Response listed = mustExchange(server, "GET");
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(listed.body, kCustom + R"("files":[{"fileName":"a.json","describe":"A"}]})");

    // A number is valid JSON but not a text, so the file parses and the title check refuses it.
    dir.write("data/b.json", R"({"title":1})");
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(mustExchange(server, "GET").status, 500);
    ASSERT_TRUE(server.waitForLog("not a text\n"));
    const std::string log = server.stderrText();
    EXPECT_EQ(log.find("panic"), std::string::npos) << log;
    std::size_t lines = 0;
    // The search goes on one character after each hit, so every occurrence counts once. Three
    // failed requests must give three lines: the error is logged for each request and not only the
    // first time.
    for (std::size_t at = log.find("\"title\" is missing"); at != std::string::npos; at = log.find("\"title\" is missing", at + 1)) ++lines;
    EXPECT_EQ(lines, 3U) << log;
    EXPECT_TRUE(server.running());
}

}  // namespace

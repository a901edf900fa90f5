/*
 * Checks that a GET of /api/view lists the JSON files of the folder data/ with their titles, and
 * that a broken file or folder gives a logged 500 instead. A test builds the folder with write and
 * writeTitled, calls view, which runs apiHandlerView and splits its output into an Answer, and
 * hands that to expectCatalogue or expectServerError. The handler finds data/ relative to the
 * working folder, so the fixture moves the whole process into a scratch folder for the length of a
 * test. Tests of this fixture therefore cannot run side by side in one process.
 */
#include "api/catalogue.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/json_reader.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "reads/serving_context.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

namespace fs = std::filesystem;

const std::string kEmptyBody =
    R"({"custom":[{"extension":"template","renderer":"QUORVEXREFERENCE:Mustache","url":"template/quorvex_view.must"}],"files":[]})";
const std::string kBodyStart =
    R"({"custom":[{"extension":"template","renderer":"QUORVEXREFERENCE:Mustache","url":"template/quorvex_view.must"}],"files":[)";

// Adds no commas: the caller puts them between the items. An empty argument gives the same text as
// kEmptyBody.
std::string filesBody(const std::string& files) { return kBodyStart + files + "]}"; }
// Both values go in as they stand, so a caller passes them already escaped, as they must appear in
// the reply.
std::string fileItem(const std::string& name, const std::string& describe) {
    return R"({"fileName":")" + name + R"(","describe":")" + describe + R"("})";
}

struct Answer {
    // The status line and the headers, each still with its own line end, which header() relies on
    // for the last one.
    std::string head;
    std::string body;
    std::string log;
    std::optional<std::string> fault;  // what() of a thrown std::runtime_error
    bool wroteAnything = false;        // the writer produced bytes before finishing

    std::string statusLine() const { return head.substr(0, head.find("\r\n")); }
    // The key begins with the line end before the name, so a name matches only at the start of a
    // line and never inside a value. The name must match in case too, and the first of several
    // equal headers is returned.
    std::optional<std::string> header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = head.find(key);
        if (at == std::string::npos) return std::nullopt;
        const std::size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

// Runs the handler inside a scratch working folder, the way the connection would.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(scratch_.path());
    }
    // Leaves the scratch folder before scratch_ is destroyed and deletes it; the next SetUp could
    // not ask for a working folder that no longer exists.
    void TearDown() override { fs::current_path(previous_); }

    // Replaces a file that is already there. The stream is a temporary, so the content is flushed
    // and closed by the end of the statement, before a handler can read it.
    static void write(const std::string& path, const std::string& content) {
        const fs::path parent = fs::path(path).parent_path();
        // A bare name such as "data" has an empty parent, and there is no folder to create for it.
        if (!parent.empty()) fs::create_directories(parent);
        std::ofstream(path, std::ios::binary) << content;
    }
    // The title is pasted into the JSON unescaped, so it must not hold quotes, backslashes or
    // control bytes; tests that need those call write with the full text.
    static void writeTitled(const std::string& name, const std::string& title) {
        write("data/" + name, "{\"title\":\"" + title + "\"}");
    }

    // Each call has its own context, request and writer, so nothing kept in them passes from one
    // call to the next within a test.
    static Answer view(std::string_view method = "GET") {
        ServingContext context;
        Request request;
        request.serving = &context;
        // The stamp comes from the same context that the request points to, and is taken before
        // the handler runs.
        request.readStamp = context.passCache.noteRequestBytesRead();
        request.method = method;
        request.target = "/api/view";
        request.path = "/api/view";
        std::string out;
        std::string bodyBuffer;
        ResponseWriter writer(request, out, bodyBuffer);
        Answer answer;
        testing::internal::CaptureStderr();
        try {
            apiHandlerView(writer, request);
        } catch (const std::runtime_error& fault) {
            answer.fault = fault.what();
        }
        // Taken after the catch so that the capture ends on both paths; googletest allows only one
        // capture of stderr at a time.
        answer.log = testing::internal::GetCapturedStderr();
        // Looked at before finish(), which would itself put bytes into out.
        answer.wroteAnything = !out.empty();
        // After a fault the reply is not finished, so head and body stay empty and the expect
        // helpers stop at their first check.
        if (answer.fault) return answer;
        writer.finish();
        const std::size_t end = out.find("\r\n\r\n");
        // Keeps the first two of the four separator bytes, the line end of the last header; the
        // body starts after all four.
        answer.head = out.substr(0, end + 2);
        answer.body = out.substr(end + 4);
        return answer;
    }

    // The empty log is part of the check: a good catalogue must not leave a message behind. A
    // failed ASSERT here ends only this helper, and the calling test goes on.
    static void expectCatalogue(const Answer& answer, const std::string& body) {
        ASSERT_FALSE(answer.fault) << *answer.fault;
        EXPECT_EQ(answer.statusLine(), "HTTP/1.1 200 OK");
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        EXPECT_EQ(answer.body, body);
        EXPECT_EQ(answer.log, "");
    }

    // The mended failure: a log line naming what to fix, and a plain 500 for this request only.
    static void expectServerError(const Answer& answer, const std::string& logMessage) {
        ASSERT_FALSE(answer.fault) << *answer.fault;
        EXPECT_EQ(answer.statusLine(), "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.body, "500 Internal Server Error\n");
        // "YYYY/MM/DD hh:mm:ss " then the message and a line feed.
        ASSERT_GE(answer.log.size(), 20u);
        // The date and time take 10 + 1 + 8 + 1 = 20 characters and are not compared. The rest
        // must match to its end, so a second log line would fail the test too. The size check
        // above keeps substr from throwing on a short log.
        EXPECT_EQ(answer.log.substr(20), logMessage + "\n");
    }

    test_support::TempDir scratch_;
    fs::path previous_;
};

TEST_F(CatalogueTest, EmptyFolderGivesTheBareCatalogue) {
    fs::create_directory("data");
    expectCatalogue(view(), kEmptyBody);
    // A folder whose name ends in .json is passed over, and so is a file with another ending,
    // whatever it contains.
    fs::create_directory("data/sub.json");
    write("data/readme.txt", "not json");
    expectCatalogue(view(), kEmptyBody);
}

TEST_F(CatalogueTest, OneFileWithEscapedTitle) {
    writeTitled("a.json", "Q&A <1>");
    const Answer answer = view();
    expectCatalogue(answer, filesBody(fileItem("a.json", "Q\\u0026A \\u003c1\\u003e")));
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
}

// The order is that of unsigned bytes: B (0x42), a (0x61), b (0x62), then 0xC3. With signed
// characters the accented name would come first. Where one name begins another, as a.json does
// a.json.json, the shorter comes first.
TEST_F(CatalogueTest, ListsInByteOrder) {
    writeTitled("b.json", "Beta");
    writeTitled("a.json", "Alpha");
    writeTitled("B.json", "Upper");
    writeTitled("a.json.json", "Longer");
    writeTitled("\xC3\xA9.json", "Accent");
    expectCatalogue(view(), filesBody(fileItem("B.json", "Upper") + "," + fileItem("a.json", "Alpha") + "," +
                                      fileItem("a.json.json", "Longer") + "," + fileItem("b.json", "Beta") + "," +
                                      fileItem("\xC3\xA9.json", "Accent")));
}

TEST_F(CatalogueTest, CountsOnlyNonDirectoriesEndingInDotJson) {
    for (const char* name : {".json", "a.b.json", "x.json"}) writeTitled(name, name);
    // Not catalogued, so never read: their content would fail.
    for (const char* name : {"x.JSON", "x.json.bak", "json", "a.json~", "a.", "xjson"}) {
        write(std::string("data/") + name, "broken");
    }
    fs::create_directory("data/d.json");
    write("data/d.json/inner.json", "broken");
    expectCatalogue(view(), filesBody(fileItem(".json", ".json") + "," + fileItem("a.b.json", "a.b.json") + "," +
                                      fileItem("x.json", "x.json")));
}

TEST_F(CatalogueTest, FollowsLinksToFilesButListsThemUnderTheirOwnName) {
    // The target does not end in .json, which shows that the ending is asked of the link's name
    // and not of the file it leads to.
    write("elsewhere/target.txt", R"({"title":"Linked"})");
    fs::create_directory("data");
    fs::create_symlink("../elsewhere/target.txt", "data/l.json");
    // A link to a folder is still not a directory entry here: it is read, and that fails.
    expectCatalogue(view(), filesBody(fileItem("l.json", "Linked")));
}

TEST_F(CatalogueTest, TitlesAreDecodedAndWrittenWithTheAgreedEscapes) {
    write("data/a.json", R"({"title":"<b>Q&A</b>"})");
    write("data/b.json", R"({"title":"line\nfeed \u2028 /"})");
    write("data/c.json", R"({"title":""})");
    // The ill-formed byte and the lone surrogate each become U+FFFD, which a title carries as its
    // three UTF-8 bytes.
    write("data/d.json", "{\"title\":\"bad \xFF byte \\ud800 lone\"}");
    write("data/e.json", R"({"title":"A","title":"B","\u0074itle":"C"})");
    expectCatalogue(view(),
                    filesBody(fileItem("a.json", "\\u003cb\\u003eQ\\u0026A\\u003c/b\\u003e") + "," +
                              fileItem("b.json", "line\\nfeed \\u2028 /") + "," + fileItem("c.json", "") + "," +
                              fileItem("d.json", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD lone") + "," +
                              fileItem("e.json", "C")));
}

TEST_F(CatalogueTest, FileNamesAreWrittenWithTheAgreedEscapes) {
    writeTitled("\xFF.json", "ill-formed");
    writeTitled("a\nb.json", "line feed");
    writeTitled("q\"<&>.json", "marks");
    expectCatalogue(view(), filesBody(fileItem("a\\nb.json", "line feed") + "," +
                                      fileItem("q\\\"\\u003c\\u0026\\u003e.json", "marks") + "," +
                                      fileItem("\\ufffd.json", "ill-formed")));
}

TEST_F(CatalogueTest, OnlyGetIsServedAndOtherMethodsLeaveTheFolderAlone) {
    // No data folder: a GET would fail, a refused method never looks.
    for (const char* method : {"HEAD", "POST", "get", "PUT", "GETS"}) {
        SCOPED_TRACE(method);
        const Answer answer = view(method);
        ASSERT_FALSE(answer.fault);
        EXPECT_EQ(answer.statusLine(), "HTTP/1.1 405 Method Not Allowed");
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.log, "");
        EXPECT_EQ(answer.body, std::string(method) == "HEAD" ? "" : "Only GET requests are allowed!\n");
        // The refusal text is 31 bytes with its line feed. HEAD announces that length although its
        // body is left out.
        EXPECT_EQ(answer.header("Content-Length"), "31");
    }
}

TEST_F(CatalogueTest, EveryRequestReadsTheFolderAfresh) {
    writeTitled("a.json", "First");
    expectCatalogue(view(), filesBody(fileItem("a.json", "First")));
    writeTitled("a.json", "Second");
    writeTitled("b.json", "New");
    expectCatalogue(view(), filesBody(fileItem("a.json", "Second") + "," + fileItem("b.json", "New")));
    fs::remove("data/a.json");
    expectCatalogue(view(), filesBody(fileItem("b.json", "New")));
}

TEST_F(CatalogueTest, LargeCatalogueIsWrittenInOneWrite) {
    std::string items;
    for (int i = 0; i < 100; ++i) {
        // Starting at 1000 gives every name four digits, so the byte order of the listing is the
        // order of the loop.
        const std::string name = "file" + std::to_string(1000 + i) + ".json";
        writeTitled(name, "Title number " + std::to_string(i));
        items += (i > 0 ? "," : "") + fileItem(name, "Title number " + std::to_string(i));
    }
    const std::string body = filesBody(items);
    // The items alone make 10 * 56 + 90 * 57 + 99 commas = 5789 bytes. Were the body to fit the
    // buffer, the chunked form expected below would not be put to the test.
    ASSERT_GT(body.size(), ResponseWriter::kBodyBufferSize);
    const Answer answer = view();
    EXPECT_EQ(answer.header("Transfer-Encoding"), "chunked");
    // One write larger than the buffer goes out as exactly one chunk.
    std::ostringstream size;
    size << std::hex << body.size();
    EXPECT_EQ(answer.body, size.str() + "\r\n" + body + "\r\n0\r\n\r\n");
}

struct BrokenCase {
    std::string name;
    std::string content;
    // The text after the time stamp, without the line feed.
    std::string logMessage;
};

TEST_F(CatalogueTest, BrokenDataFileIsLoggedAndAnswered500) {
    // Offsets count bytes from 0: in the third case 1e400 starts at 17, after {"title":"A","n":
    // and its 17 bytes. In the nesting case {"a": takes 5 bytes, so offset 10004 is the 10000th
    // bracket, and the object around it makes that level 10001.
    const std::vector<BrokenCase> cases = {
        {"a.json", "[]", "error with json read data/a.json: top-level value is not an object at offset 0"},
        {"a.json", "", "error with json read data/a.json: unexpected end of input at offset 0"},
        {"a.json", R"({"title":"A","n":1e400})", "error with json read data/a.json: number out of range at offset 17"},
        {"a.json", R"({"title":"A"} {"title":"B"})",
         "error with json read data/a.json: data after the top-level value at offset 14"},
        {"a.json", "\xEF\xBB\xBF{\"title\":\"A\"}", "error with json read data/a.json: invalid character at offset 0"},
        {"a.json", "{\"a\":" + std::string(kMaxJsonDepth, '['),
         "error with json read data/a.json: nesting too deep at offset 10004"},
        // Names from the folder go into the log with their control bytes escaped.
        {"bad\n.json", "{", "error with json read data/bad\\x0a.json: unexpected end of input at offset 1"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.logMessage);
        fs::remove_all("data");
        // Sorts before the broken file, so one title has been read by the time the failure comes;
        // the answer must still be a plain 500 with no part of a catalogue.
        writeTitled("0-good.json", "Fine");
        write("data/" + c.name, c.content);
        writeTitled("z.json", "Never read");
        expectServerError(view(), c.logMessage);
    }
}

TEST_F(CatalogueTest, UnreadableDataFileIsLoggedAndAnswered500) {
    fs::create_directory("data");
    fs::create_directory("folder");
    // The link itself is not a directory, so it is listed, and the failure comes only when it is
    // read.
    fs::create_symlink("../folder", "data/dir.json");
    expectServerError(view(), "error with file read data/dir.json: is a directory");
    // Must go first: dir.json sorts before pipe.json and would fail again in its place.
    fs::remove("data/dir.json");

    // A pipe would block the request or never end; it is refused instead of read.
    ASSERT_EQ(::mkfifo("data/pipe.json", 0644), 0);
    expectServerError(view(), "error with file read data/pipe.json: invalid argument");
}

TEST_F(CatalogueTest, UnreadableFolderIsLoggedAndAnswered500) {
    expectServerError(view(), "open data/: no such file or directory");
    write("data", "a file, not a folder");
    expectServerError(view(), "open data/: not a directory");
}

TEST_F(CatalogueTest, PermissionDeniedIsLoggedAndAnswered500) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    writeTitled("a.json", "A");
    fs::permissions("data/a.json", fs::perms::none);
    expectServerError(view(), "error with file read data/a.json: permission denied");
    // The folder can still be entered but not listed, so the failure moves from the file to the
    // folder.
    fs::permissions("data", fs::perms::owner_write | fs::perms::owner_exec);
    expectServerError(view(), "open data/: permission denied");
    // Restored so that the folder can be listed and emptied when the scratch folder is removed.
    fs::permissions("data", fs::perms::owner_all);
}

// A file without a text title is one more broken data file: logged, answered 500.
TEST_F(CatalogueTest, MissingOrNonTextTitleIsLoggedAndAnswered500) {
    // A top-level null gets the message of an object without a title, unlike [] in the test above.
    // A title inside another object does not count, and a last title that is no text spoils an
    // earlier good one.
    const std::vector<std::string> contents = {
        R"({"title":1})", R"({"title":null})", "{}", "null", R"({"a":{"title":"nested"}})",
        R"({"title":"A","title":["B"]})",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        fs::remove_all("data");
        writeTitled("a.json", "Fine");
        write("data/b\x01.json", content);
        expectServerError(view(), "error with json read data/b\\x01.json: \"title\" is missing or not a text");
    }
}

// Entries that are gone by the time they are read are not documents: an editor's lock file (a
// link to nothing) and a file removed between the listing and the read are left out, silently.
TEST_F(CatalogueTest, EntriesThatDoNotExistWhenReadAreLeftOut) {
    writeTitled("a.json", "A");
    fs::create_symlink("user@host.1234:1700000000", "data/.#a.json");
    fs::create_symlink("../nowhere/x.json", "data/b.json");
    expectCatalogue(view(), filesBody(fileItem("a.json", "A")));
}

// The two rounds swap the contents. Failures are reported in listing order and not by kind: a
// title missing in a.json comes before a wrong top-level value in b.json, and the other way round.
TEST_F(CatalogueTest, FirstFailingFileDecides) {
    write("data/a.json", "{}");
    write("data/b.json", "[]");
    expectServerError(view(), "error with json read data/a.json: \"title\" is missing or not a text");

    write("data/a.json", "[]");
    write("data/b.json", "{}");
    expectServerError(view(), "error with json read data/a.json: top-level value is not an object at offset 0");
}

}  // namespace
}  // namespace defview

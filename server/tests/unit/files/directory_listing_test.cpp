/*
 * Checks the HTML page that the data route sends for a directory without an index page. The
 * whole-page tests build a real temporary directory, request "/data/" and compare the full body,
 * so that order, escaping and line ends are pinned together. listingLink is also called alone for
 * names whose encoding depends on where a character stands, and the failure test hands
 * listingReply a handle of its own.
 */
#include "files/directory_listing.hpp"
#include "files/reply_writer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/data_route.hpp"
#include "files_test_support.hpp"

namespace defview {
namespace {

using testing::Answer;
using testing::TempDir;

// Lists `dir` through the data route.
Answer list(const TempDir& dir) { return testing::get(makeDataRoute(dir.path().string(), false), "/data/"); }

TEST(DirectoryListing, LinkAndTextForms) {
    TempDir dir;
    for (const char* name : {"a b.json", "x?y", "t:1", "x&y", "it's", "\xC3\xA9.json", "q\"<>#%"}) {
        dir.write(name, "");
    }
    dir.mkdir("sub");
    Answer answer = list(dir);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
    // The link is percent-encoded while its text is HTML-escaped, so one name takes two forms.
    // "t:1" gets "./" in front because a browser would otherwise read "t:" as a scheme. The name
    // starting with byte C3 comes last only if bytes compare as unsigned; as signed values it
    // would come first.
    EXPECT_EQ(answer.body,
              "<pre>\n"
              "<a href=\"a%20b.json\">a b.json</a>\n"
              "<a href=\"it%27s\">it&#39;s</a>\n"
              "<a href=\"q%22%3C%3E%23%25\">q&#34;&lt;&gt;#%</a>\n"
              "<a href=\"sub/\">sub/</a>\n"
              "<a href=\"./t:1\">t:1</a>\n"
              "<a href=\"x&y\">x&amp;y</a>\n"
              "<a href=\"x%3Fy\">x?y</a>\n"
              "<a href=\"%C3%A9.json\">\xC3\xA9.json</a>\n"
              "</pre>\n");
}

TEST(DirectoryListing, LinkExceptions) {
    // A lone "*" stays as it is, but with a slash after it the star is encoded.
    EXPECT_EQ(listingLink("*"), "*");
    EXPECT_EQ(listingLink("*/"), "%2A/");
    // A colon needs the "./" only when it stands before the first slash, which is why "ab/:c" is
    // left alone.
    EXPECT_EQ(listingLink("a:b/"), "./a:b/");
    EXPECT_EQ(listingLink("ab/:c"), "ab/:c");
}

TEST(DirectoryListing, SortedByBytesWithEntryTypes) {
    TempDir dir;
    dir.write("b.json", "{}");
    dir.write("A.json", "{}");
    dir.mkdir("sub");
    dir.mkdir("target");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    // The entry type is that of the link itself: "link" leads to a directory yet is listed without
    // a slash, and "dangling" is listed although its target does not exist.
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    Answer answer = list(dir);
    EXPECT_EQ(answer.body,
              "<pre>\n"
              "<a href=\"A.json\">A.json</a>\n"
              "<a href=\"b.json\">b.json</a>\n"
              "<a href=\"dangling\">dangling</a>\n"
              "<a href=\"link\">link</a>\n"
              "<a href=\"sub/\">sub/</a>\n"
              "<a href=\"target/\">target/</a>\n"
              "</pre>\n");
}

TEST(DirectoryListing, EmptyDirectory) {
    TempDir dir;
    Answer answer = list(dir);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<pre>\n</pre>\n");
    // Six bytes for "<pre>" with its newline and seven for "</pre>" with its newline.
    EXPECT_EQ(answer.header("Content-Length"), "13");
}

TEST(DirectoryListing, ReadFailureIsLoggedAndAnswered500) {
    TempDir dir;
    // A handle that cannot be read as a directory.
    FileResult<File> opened = openForReading(dir.write("plain", "x"));
    ASSERT_TRUE(opened.ok());
    File directory = std::move(opened.value());
    testing::LogCapture log;
    // The handle, not the request path, decides the outcome here, so "/data/gone/" need not exist.
    // The lambda holds `directory` by reference, so the handle must outlive the request.
    Handler handler = [&directory](ResponseWriter& writer, const Request& request) {
        writeReply(writer, listingReply(request, directory, Reply{}));
    };
    Answer answer = testing::get(handler, "/data/gone/");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Error reading directory\n");
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the line is left unchecked.
    EXPECT_EQ(log.lines()[0].rfind("http: error reading directory: ", 0), 0u) << log.lines()[0];
}

}  // namespace
}  // namespace defview

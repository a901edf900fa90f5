// Conditional and byte-range requests against the real executable, through the data route:
// single and multipart ranges on the wire, HEAD and POST, 304 / 416 heads, the directory
// listing's If-Modified-Since, and the memory of a 1000-range answer over a large file.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "http/http_date.hpp"
#include "harness.hpp"

namespace {

using e2e::Client;
using e2e::Response;
using e2e::ScratchDir;
using e2e::ServerProcess;

constexpr std::time_t kFileTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::time_t kDirTime = 1000000000;  // Sun, 09 Sep 2001 01:46:40 GMT

// Sets both access and modification time. Call it after the last write to the path, since a later
// write, or a new entry in a folder, moves the time again. The ASSERT leaves only this helper: a
// failure is recorded but the caller goes on.
void setModified(const std::filesystem::path& path, std::time_t seconds) {
    // A sub-second part that every comparison must cut off.
    timespec times[2] = {{seconds, 250000000}, {seconds, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Builds one request without a body. `extra` must be whole header lines, each ending in CRLF,
// because the CRLF appended after it is what closes the head. Pass `close` as false when another
// request is to follow on the same connection.
std::string request(std::string_view method, std::string_view target, std::string_view extra = "",
                    bool close = true) {
    std::string text(method);
    text.append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost\r\n");
    if (close) text.append("Connection: close\r\n");
    if (method == "POST") text.append("Content-Length: 0\r\n");
    text.append(extra).append("\r\n");
    return text;
}

// One part as read from the wire. The two header fields hold values only, without the header
// names.
struct Part {
    std::string contentRange;
    std::string contentType;
    std::string bytes;
};

// A multipart/byteranges body read back; an empty list and a test failure on a framing fault.
std::vector<Part> parseMultipart(const std::string& body, const std::string& boundary) {
    std::vector<Part> parts;
    // The CRLF before the dashes belongs to the delimiter, so it is not counted among the bytes of
    // the part it ends.
    const std::string delimiter = "\r\n--" + boundary;
    std::string text = "\r\n" + body;  // so that the first delimiter reads like the others
    std::size_t pos = 0;
    while (true) {
        // At the top of each pass `pos` stands where a delimiter must begin. A text that ends too
        // soon compares unequal, so a truncated body fails here.
        if (text.compare(pos, delimiter.size(), delimiter) != 0) {
            ADD_FAILURE() << "delimiter expected at " << pos;
            return {};
        }
        pos += delimiter.size();
        // Compares the whole rest of the text, so the closing delimiter must come last. Bytes
        // after it make this test fail, and the next check then reports them as malformed.
        if (text.compare(pos, std::string::npos, "--\r\n") == 0) return parts;
        if (text.compare(pos, 2, "\r\n") != 0) {
            ADD_FAILURE() << "malformed delimiter at " << pos;
            return {};
        }
        pos += 2;
        std::size_t headEnd = text.find("\r\n\r\n", pos);
        std::size_t lineEnd = text.find("\r\n", pos);
        // With a single header line both searches stop at the same CRLF, so lineEnd equals headEnd
        // and the part is rejected: two lines are required.
        if (headEnd == std::string::npos || lineEnd >= headEnd) {
            ADD_FAILURE() << "part head malformed at " << pos;
            return {};
        }
        std::string first = text.substr(pos, lineEnd - pos);
        // Runs up to the blank line, so a third header would end up inside this string and show in
        // the callers' Content-Type comparison.
        std::string second = text.substr(lineEnd + 2, headEnd - lineEnd - 2);
        if (first.rfind("Content-Range: ", 0) != 0 || second.rfind("Content-Type: ", 0) != 0) {
            ADD_FAILURE() << "part headers: " << first << " / " << second;
            return {};
        }
        // 15 and 14 are the lengths of the two header prefixes just checked, with their colon and
        // space.
        Part part{first.substr(15), second.substr(14), {}};
        std::size_t dataStart = headEnd + 4;
        // Starting at dataStart lets an empty part through: the delimiter is then found at once
        // and `bytes` stays empty.
        std::size_t dataEnd = text.find(delimiter, dataStart);
        if (dataEnd == std::string::npos) {
            ADD_FAILURE() << "no delimiter after a part";
            return {};
        }
        part.bytes = text.substr(dataStart, dataEnd - dataStart);
        parts.push_back(std::move(part));
        // Stops at the delimiter rather than after it, because the next pass checks and skips it
        // itself.
        pos = dataEnd;
    }
}

// Returns what follows the prefix, or an empty string if nothing does. A wrong type is only an
// EXPECT failure, so the caller still runs on with whatever was cut out.
std::string boundaryOf(const Response& response) {
    const std::string prefix = "multipart/byteranges; boundary=";
    std::string type = response.header("Content-Type").value_or("");
    EXPECT_EQ(type.rfind(prefix, 0), 0u) << type;
    return type.size() > prefix.size() ? type.substr(prefix.size()) : std::string();
}

// One server over a working folder with data/f.json (1000 bytes) and data/sub/.
class RangesTest : public ::testing::Test {
protected:
    // Runs once for the suite. The tests only read these files, which is why they can share one
    // server and need no order among themselves.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        // Gives characters from '0' to 'z' in a pattern that repeats only every 75 bytes, so a
        // range read from a slightly wrong offset does not match. Index 6, for example, gives 78 %
        // 75 = 3, the character '3'.
        for (int i = 0; i < 1000; ++i) content_.push_back(static_cast<char>('0' + (i * 13) % 75));
        setModified(dir_->write("data/f.json", content_), kFileTime);
        dir_->write("data/sub/a.json", "{}");
        // Must follow the writing of a.json, since creating an entry updates the folder's own
        // modification time.
        setModified(dir_->path() / "data/sub", kDirTime);
        server_ = new ServerProcess(ServerProcess::start(dir_->path()));
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it was started in.
        delete server_;
        delete dir_;
    }

    // `head` must be true for a HEAD request: its Content-Length announces bytes that never
    // arrive.
    static std::optional<Response> send(std::string_view text, bool head = false) {
        return e2e::exchange(server_->port(), text, head);
    }

    // Static because googletest builds a new fixture object for each test, while these must last
    // for the suite.
    static ScratchDir* dir_;
    static ServerProcess* server_;
    static std::string content_;
};

ScratchDir* RangesTest::dir_ = nullptr;
ServerProcess* RangesTest::server_ = nullptr;
std::string RangesTest::content_;

TEST_F(RangesTest, SingleRangeForGetAndPost) {
    for (std::string_view method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        // A suffix range counts from the end: the last 100 of 1000 bytes are 900-999.
        auto response = send(request(method, "/data/f.json", "Range: bytes=-100\r\n"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 206) << response->rawHead;
        EXPECT_EQ(response->header("Content-Range"), "bytes 900-999/1000");
        EXPECT_EQ(response->header("Content-Length"), "100");
        EXPECT_EQ(response->header("Accept-Ranges"), "bytes");
        EXPECT_EQ(response->header("Content-Type"), "application/json");
        EXPECT_EQ(response->header("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
        EXPECT_EQ(response->body, content_.substr(900));
    }
}

TEST_F(RangesTest, HeadWithARangeSendsTheHeadOnly) {
    Client client(server_->port());
    // Keeps the connection open, so that stray body bytes would be read as the start of the second
    // answer.
    ASSERT_TRUE(client.send(request("HEAD", "/data/f.json", "Range: bytes=0-9\r\n", false)));
    auto head = client.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->header("Content-Range"), "bytes 0-9/1000");
    EXPECT_EQ(head->header("Content-Length"), "10");
    // No body bytes may precede the next answer on the same connection.
    ASSERT_TRUE(client.send(request("GET", "/data/f.json", "Range: bytes=10-19\r\n")));
    auto next = client.read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->statusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(next->body, content_.substr(10, 10));
}

TEST_F(RangesTest, MultipartPartsInRequestOrder) {
    auto response = send(request("GET", "/data/f.json", "Range: bytes=20-29, 0-9,-1\r\n"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 206);
    // With several ranges, the range is stated in each part's head instead of the response's.
    EXPECT_FALSE(response->header("Content-Range"));
    EXPECT_EQ(response->header("Content-Length"), std::to_string(response->body.size()));
    std::string boundary = boundaryOf(*response);
    EXPECT_EQ(boundary.size(), 60u);
    std::vector<Part> parts = parseMultipart(response->body, boundary);
    // Fatal, because the loop below indexes two arrays of three entries by part number.
    ASSERT_EQ(parts.size(), 3u);
    const std::string ranges[] = {"bytes 20-29/1000", "bytes 0-9/1000", "bytes 999-999/1000"};
    const std::string bytes[] = {content_.substr(20, 10), content_.substr(0, 10), content_.substr(999)};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].contentRange, ranges[i]);
        EXPECT_EQ(parts[i].contentType, "application/json");
        EXPECT_EQ(parts[i].bytes, bytes[i]);
    }
}

TEST_F(RangesTest, RangesAskingForMoreThanTheFileGetTheWholeFile) {
    // The two ranges add up to 2000 bytes, more than the file's 1000, so the answer is a plain 200
    // without parts.
    auto response = send(request("GET", "/data/f.json", "Range: bytes=0-999,0-999\r\n"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    EXPECT_EQ(response->body, content_);
}

TEST_F(RangesTest, RefusedRangesAre416) {
    struct Row {
        std::string range;
        std::string body;
        std::optional<std::string> contentRange;
    };
    // A well-formed range past the end reports the file's size in Content-Range. A range whose end
    // precedes its start is a syntax error and has no such header, which nullopt stands for.
    const Row rows[] = {
        {"bytes=2000-", "invalid range: failed to overlap\n", "bytes */1000"},
        {"bytes=9-0", "invalid range\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        auto response = send(request("GET", "/data/f.json", "Range: " + row.range + "\r\n"));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 416);
        EXPECT_EQ(response->header("Content-Range"), row.contentRange);
        EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(response->header("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
        EXPECT_FALSE(response->header("Accept-Ranges"));
        EXPECT_EQ(response->body, row.body);
    }
}

TEST_F(RangesTest, ConditionalAnswersOnTheWire) {
    const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Row {
        std::string method;
        std::string headers;
        int status;
    };
    // The dates lie on the file's second or one to either side. If-Modified-Since with the exact
    // second gives 304 only if the file's extra quarter second is dropped. If-Range needs an equal
    // date: one second later already gives the whole file.
    const Row rows[] = {
        {"GET", "If-None-Match: *\r\n", 304},
        {"HEAD", "If-Modified-Since: " + lastModified + "\r\n", 304},
        {"POST", "If-None-Match: *\r\n", 412},
        {"GET", "If-Match: \"x\"\r\n", 412},
        {"GET", "If-Unmodified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\n", 412},
        {"GET", "Range: bytes=0-9\r\nIf-Range: " + lastModified + "\r\n", 206},
        {"GET", "Range: bytes=0-9\r\nIf-Range: Sun, 06 Nov 1994 08:49:38 GMT\r\n", 200},
        {"GET", "Range: bytes=0-9\r\nIf-Range: \"x\"\r\n", 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method + " " + row.headers);
        auto response = send(request(row.method, "/data/f.json", row.headers), row.method == "HEAD");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, row.status) << response->rawHead;
        EXPECT_EQ(response->header("Last-Modified"), lastModified);
        if (row.status == 304 || row.status == 412) {
            EXPECT_FALSE(response->header("Accept-Ranges"));
            EXPECT_FALSE(response->header("Content-Type"));
            EXPECT_EQ(response->body, "");
        }
        if (row.status == 304) {
            EXPECT_FALSE(response->header("Content-Length")) << response->rawHead;
        }
        if (row.status == 412) {
            EXPECT_EQ(response->header("Content-Length"), "0");
        }
        if (row.status == 200) {
            EXPECT_EQ(response->body, content_);
        }
    }
}

TEST_F(RangesTest, DirectoryListingHonoursOnlyIfModifiedSince) {
    const std::string dirDate = defview::formatHttpDate(kDirTime);
    auto notModified = send(request("GET", "/data/sub/", "If-Modified-Since: " + dirDate + "\r\n"));
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304) << notModified->rawHead;
    EXPECT_FALSE(notModified->header("Last-Modified"));
    EXPECT_FALSE(notModified->header("Content-Type"));

    // The date is one second before the folder's, so the listing counts as modified. On a file,
    // the other three headers would lead to 304, 412 or 206; here they must change nothing.
    auto listing = send(request("GET", "/data/sub/",
                                "If-Modified-Since: " + defview::formatHttpDate(kDirTime - 1) +
                                    "\r\nIf-None-Match: *\r\nIf-Match: \"x\"\r\nRange: bytes=0-3\r\n"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200) << listing->rawHead;
    EXPECT_EQ(listing->header("Last-Modified"), dirDate);
    EXPECT_FALSE(listing->header("Accept-Ranges"));
    EXPECT_EQ(listing->body, "<pre>\n<a href=\"a.json\">a.json</a>\n</pre>\n");
}

// 1000 ranges of a 64 MiB file: the body is streamed from the file, so the server's peak
// resident size must not grow by anything near the 62.5 MiB it sends.
TEST(RangesMemory, ThousandRangesOfALargeFileKeepMemoryFlat) {
    constexpr std::int64_t kFileSize = 64 << 20;
    constexpr std::int64_t kStride = 64 << 10;
    constexpr int kRanges = 1000;
    ScratchDir dir;
    std::string content(static_cast<std::size_t>(kFileSize), '\0');
    // Runs of 4093 equal letters, deliberately out of step with 4096-byte blocks. Each part spans
    // several runs, so a shifted read shows up in the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i / 4093) % 26);
    dir.write("data/big.bin", content);
    ServerProcess server = ServerProcess::start(dir.path());

    // Warm up the connection path and buffers with a small request first.
    ASSERT_TRUE(e2e::get(server.port(), "/data/big.bin", "Range: bytes=0-9,20-29\r\n"));
    // A peak never falls, so the later reading minus this one is the growth caused by the large
    // request.
    const long before = server.peakResidentKiB();

    std::string range = "Range: bytes=";
    for (int i = 0; i < kRanges; ++i) {
        // Parts of different lengths at offsets that are not page-aligned.
        std::int64_t start = i * kStride + i;
        // Part i starts i bytes into its 64 KiB stride and ends on the stride's last byte: part 1
        // is 65537-131071, 65535 bytes long. The parts never overlap and total 65036500 bytes,
        // less than the file, so the whole-file answer of 200 does not apply.
        range += (i ? "," : "") + std::to_string(start) + "-" + std::to_string(start + kStride - i - 1);
    }
    range += "\r\n";
    auto response = e2e::get(server.port(), "/data/big.bin", range);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 206);
    EXPECT_EQ(response->header("Content-Length"), std::to_string(response->body.size()));
    std::vector<Part> parts = parseMultipart(response->body, boundaryOf(*response));
    ASSERT_EQ(parts.size(), static_cast<std::size_t>(kRanges));
    for (int i = 0; i < kRanges; ++i) {
        std::size_t start = static_cast<std::size_t>(i * kStride + i);
        // Fatal, so that one misplaced part does not print up to a thousand comparisons of about
        // 64 KiB.
        ASSERT_EQ(parts[i].bytes, content.substr(start, static_cast<std::size_t>(kStride - i))) << i;
    }

    const long after = server.peakResidentKiB();
    // Without a real first reading the growth computed below would mean nothing.
    ASSERT_GT(before, 0);
    std::printf("server peak RSS: %ld KiB before, %ld KiB after a %zu-byte body of %d ranges\n", before, after,
                response->body.size(), kRanges);
    // Allows 4 MiB of growth, a small fraction of the body, so holding the whole answer in memory
    // would fail.
    EXPECT_LT(after - before, 4096) << "peak resident size grew by " << (after - before) << " KiB";
}

}  // namespace

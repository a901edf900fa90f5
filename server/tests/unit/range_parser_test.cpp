/*
 * Checks byte ranges at two levels: parsing a range value into start and length pairs, and turning
 * such a value into a response over a real file. The parser tests need only strings and sizes. The
 * fixture creates the file, calls selectRanges with an open descriptor, and returns the selection
 * together with the bytes written. When the selection is marked answered, the tests inspect those
 * bytes; otherwise they inspect its status, length, body source and the headers left in the
 * fixture.
 */
#include "files/range_parser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/range_selection.hpp"

namespace defview {
namespace {

// Also the length of the fixture's file. Expected offsets depend on it: "bytes=-100" starts at
// 1000 - 100 = 900.
constexpr std::int64_t kSize = 1000;

struct ParseCase {
    std::string value;
    std::int64_t size;
    RangeFailure failure;
    // Empty for a failure and also for a value that names no range; the failure field tells the
    // two apart.
    std::vector<ByteRange> ranges;
};

// Comparing text keeps order and duplicates and makes a failure readable: {0, 10} and {5, 10}
// become "[0+10][5+10]".
std::string describe(const std::vector<ByteRange>& ranges) {
    std::string text;
    for (const ByteRange& r : ranges) text += "[" + std::to_string(r.start) + "+" + std::to_string(r.length) + "]";
    return text;
}

TEST(RangeParser, ReadsEveryElementForm) {
    using F = RangeFailure;
    // Ends are inclusive, so "0-99" has length 100, and ends past the file are cut to its size.
    // Numbers may reach the signed 64-bit maximum; one more is invalid. The start is checked
    // against the size before the end is read, which is why "9-0" is invalid for 1000 bytes but
    // fails to overlap for an empty file. An element past the end is dropped if another one
    // overlaps.
    const ParseCase cases[] = {
        {"", kSize, F::none, {}},
        {"bytes=", kSize, F::none, {}},
        {"bytes= , ,\t", kSize, F::none, {}},
        {"bytes=0-99", kSize, F::none, {{0, 100}}},
        {"bytes=-100", kSize, F::none, {{900, 100}}},
        {"bytes=900-", kSize, F::none, {{900, 100}}},
        {"bytes=999-", kSize, F::none, {{999, 1}}},
        {"bytes=0-5000", kSize, F::none, {{0, 1000}}},
        {"bytes=-5000", kSize, F::none, {{0, 1000}}},
        {"bytes=0-0", kSize, F::none, {{0, 1}}},
        {"bytes= 1 - 2 ,\r\n 3-4", kSize, F::none, {{1, 2}, {3, 2}}},
        {"bytes=+5-+6", kSize, F::none, {{5, 2}}},
        {"bytes=-+5", kSize, F::none, {{995, 5}}},
        {"bytes=20-29,0-9", kSize, F::none, {{20, 10}, {0, 10}}},
        {"bytes=0-9,0-9,5-14", kSize, F::none, {{0, 10}, {0, 10}, {5, 10}}},
        {"bytes=0-9223372036854775807", kSize, F::none, {{0, 1000}}},
        {"bytes=-9223372036854775807", kSize, F::none, {{0, 1000}}},
        // past the end: skipped, and its last part is not read
        {"bytes=2000-", kSize, F::failedToOverlap, {}},
        {"bytes=1000-1000", kSize, F::failedToOverlap, {}},
        {"bytes=2000-x", kSize, F::failedToOverlap, {}},
        {"bytes=2000-1", kSize, F::failedToOverlap, {}},
        {"bytes=-0", kSize, F::failedToOverlap, {}},
        {"bytes=2000-,0-9", kSize, F::none, {{0, 10}}},
        {"bytes=-0,5-", kSize, F::none, {{5, 995}}},
        // invalid forms
        {"Bytes=0-9", kSize, F::invalid, {}},
        {"items=0-9", kSize, F::invalid, {}},
        {" bytes=0-9", kSize, F::invalid, {}},
        {"bytes =0-9", kSize, F::invalid, {}},
        {"bytes=9-0", kSize, F::invalid, {}},
        {"bytes=5", kSize, F::invalid, {}},
        {"bytes=x-y", kSize, F::invalid, {}},
        {"bytes=-", kSize, F::invalid, {}},
        {"bytes=--5", kSize, F::invalid, {}},
        {"bytes=5--3", kSize, F::invalid, {}},
        {"bytes=1 2-3", kSize, F::invalid, {}},
        {"bytes=+-1", kSize, F::invalid, {}},
        {"bytes=0-9223372036854775808", kSize, F::invalid, {}},
        {"bytes=99999999999999999999-", kSize, F::invalid, {}},
        {"bytes=-99999999999999999999", kSize, F::invalid, {}},
        // the first invalid element ends the parse, whatever came before
        {"bytes=0-9,x", kSize, F::invalid, {}},
        {"bytes=2000-,5", kSize, F::invalid, {}},
        // an empty file overlaps nothing
        {"bytes=0-", 0, F::failedToOverlap, {}},
        {"bytes=-5", 0, F::failedToOverlap, {}},
        {"bytes=0-0", 0, F::failedToOverlap, {}},
        {"bytes=", 0, F::none, {}},
        {"bytes=9-0", 0, F::failedToOverlap, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE("\"" + c.value + "\" size " + std::to_string(c.size));
        RangeParse parsed = parseRangeValue(c.value, c.size);
        EXPECT_EQ(parsed.failure, c.failure);
        EXPECT_EQ(describe(parsed.ranges), describe(c.ranges));
    }
}

TEST(RangeParser, LengthLimitAndContentRange) {
    EXPECT_TRUE(rangesExceedSize({{0, 1000}, {0, 1000}}, kSize));
    // Only a sum above the size counts: 500 + 500 equals 1000 and is still accepted.
    EXPECT_FALSE(rangesExceedSize({{0, 500}, {500, 500}}, kSize));
    EXPECT_FALSE(rangesExceedSize({}, 0));
    // many lengths near the 64-bit limit must not wrap around to a small sum
    const std::int64_t huge = 0x7fffffffffffff00;
    // Three lengths are needed to expose wrapping. Each is 256 below 2^63, so their sum modulo
    // 2^64 is 2^63 - 768, a positive number 512 below the limit that would wrongly look
    // acceptable.
    EXPECT_TRUE(rangesExceedSize({{0, huge}, {0, huge}, {0, huge}}, huge));
    // The header names the last byte, not the length: 900 + 100 - 1 = 999.
    EXPECT_EQ(contentRangeText({900, 100}, kSize), "bytes 900-999/1000");
}

// A 1000-byte file whose byte i is 'a' + i % 26, and the answers made over it.
class RangeSelectionTest : public ::testing::Test {
protected:
    // mkstemp writes the final name into the array, so the array must be writable and path_ can be
    // set only afterwards. The descriptor is closed here because each selection opens its own.
    void SetUp() override {
        char name[] = "/tmp/defview-ranges-XXXXXX";
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        for (int i = 0; i < kSize; ++i) content_.push_back(static_cast<char>('a' + i % 26));
        ASSERT_EQ(::write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
        ::close(fd);
    }
    void TearDown() override { ::unlink(path_.c_str()); }

    struct Answer {
        RangeSelection selection;
        std::string wire;  // the head (and error body) written so far
    };

    // Builds a minimal GET request and a writer over strings, then lets selectRanges take over the
    // descriptor. The writer is finished only when the selection has answered by itself; otherwise
    // the response is left unsent for the test to inspect. The headers go into a member that
    // outlives the writer, and the next call replaces them.
    Answer select(std::string_view value, UniqueFd file) {
        Request request;
        request.method = "GET";
        std::string bodyBuffer;
        Answer answer;
        ResponseWriter writer(request, answer.wire, bodyBuffer);
        answer.selection = selectRanges(writer, value, kSize, "text/plain; charset=utf-8", std::move(file));
        if (answer.selection.answered) writer.finish();
        headers_ = writer.header();
        return answer;
    }
    // Opens a new descriptor per call because ownership moves into the selection.
    Answer select(std::string_view value) { return select(value, UniqueFd(::open(path_.c_str(), O_RDONLY))); }

    std::string path_;
    std::string content_;
    HeaderMap headers_;  // what the selection set, for answers it did not send itself
};

TEST_F(RangeSelectionTest, SingleRangesAndTheWholeFile) {
    struct Row {
        std::string value;
        int status;
        std::int64_t offset;
        std::int64_t length;
        // Empty in the rows that expect the whole file with status 200.
        std::string contentRange;
    };
    // The last two rows ask for more bytes than the file holds, 2000 and 501 + 500 = 1001, so the
    // ranges are ignored and the whole file is sent. In "2000-,0-9" one range survives, which
    // makes it a single-range answer.
    const Row rows[] = {
        {"", 200, 0, 1000, ""},
        {"bytes=", 200, 0, 1000, ""},
        {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
        {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},
        {"bytes=900-", 206, 900, 100, "bytes 900-999/1000"},
        {"bytes=0-5000", 206, 0, 1000, "bytes 0-999/1000"},
        {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
        {"bytes=2000-,0-9", 206, 0, 10, "bytes 0-9/1000"},
        {"bytes=0-999,0-999", 200, 0, 1000, ""},
        {"bytes=0-500,500-999", 200, 0, 1000, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Answer answer = select(row.value);
        ASSERT_FALSE(answer.selection.answered);
        EXPECT_EQ(answer.selection.status, row.status);
        EXPECT_EQ(answer.selection.length, row.length);
        EXPECT_EQ(headers_.get("Content-Range"), row.contentRange);
        // The type passed to selectRanges is not set as a header here; the multipart test shows
        // Content-Type being set by the selection.
        EXPECT_FALSE(headers_.has("Content-Type"));
        BodyPiece piece;
        ASSERT_TRUE(answer.selection.body->next(piece));
        // A non-negative descriptor marks a piece to be read from the file rather than bytes held
        // in memory.
        EXPECT_GE(piece.fd, 0);
        EXPECT_EQ(piece.offset, row.offset);
        EXPECT_EQ(piece.length, row.length);
        // The range must arrive as one piece, so a second request for a piece finds nothing.
        EXPECT_FALSE(answer.selection.body->next(piece));
    }
}

TEST_F(RangeSelectionTest, RefusalsAre416WithTheirMessage) {
    struct Row {
        std::string value;
        std::string message;
        bool contentRange;
    };
    // The file size is reported only when the syntax was acceptable but nothing overlapped;
    // malformed values get the shorter message and no Content-Range.
    const Row rows[] = {
        {"bytes=2000-", "invalid range: failed to overlap", true},
        {"bytes=2000-x", "invalid range: failed to overlap", true},
        {"bytes=-0", "invalid range: failed to overlap", true},
        {"Bytes=0-9", "invalid range", false},
        {"items=0-9", "invalid range", false},
        {"bytes=9-0", "invalid range", false},
        {"bytes=5", "invalid range", false},
        {"bytes=x-y", "invalid range", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Answer answer = select(row.value);
        ASSERT_TRUE(answer.selection.answered);
        const std::string& wire = answer.wire;
        EXPECT_EQ(wire.substr(0, 13), "HTTP/1.1 416 ") << wire;
        // Compares presence with expectation, so the header is also checked to be missing where
        // the row says false.
        EXPECT_EQ(wire.find("Content-Range: bytes */1000\r\n") != std::string::npos, row.contentRange) << wire;
        EXPECT_NE(wire.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << wire;
        EXPECT_EQ(wire.find("Accept-Ranges"), std::string::npos);
        // The 5 extra bytes are the two line breaks ending the head and the newline after the
        // message. Starting the match at the head's end proves that the body holds nothing else.
        EXPECT_EQ(wire.substr(wire.size() - row.message.size() - 5), "\r\n\r\n" + row.message + "\n") << wire;
    }
}

// A pipe has no position to move, so a range that is valid for the given size is still refused,
// with a message of its own.
TEST_F(RangeSelectionTest, SingleRangeOnAHandleThatCannotSeek) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Closes the write end when the test ends; the read end belongs to the selection.
    UniqueFd writeEnd(fds[1]);
    Answer answer = select("bytes=0-9", UniqueFd(fds[0]));
    ASSERT_TRUE(answer.selection.answered);
    EXPECT_EQ(answer.wire.substr(0, 13), "HTTP/1.1 416 ");
    EXPECT_NE(answer.wire.find("\r\n\r\nillegal seek\n"), std::string::npos) << answer.wire;
}

TEST_F(RangeSelectionTest, SeveralRangesBecomeMultipart) {
    Answer answer = select("bytes=0-499,500-999");
    ASSERT_FALSE(answer.selection.answered);
    EXPECT_EQ(answer.selection.status, 206);
    EXPECT_FALSE(headers_.has("Content-Range"));
    // Copied because the second select below replaces headers_.
    const std::string type(headers_.get("Content-Type"));
    const std::string_view prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(type.substr(0, prefix.size()), prefix);
    const std::string boundary = type.substr(prefix.size());
    // The length sum below relies on this. Two dashes, 60 characters and a line break make 64; a
    // line break in front of the second part makes 66; two more dashes on the closing line make
    // 68. The total is 1352.
    EXPECT_EQ(boundary.size(), 60u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Heads of 64 + 33 + 41 + 2 and 66 + 35 + 41 + 2 bytes, 1000 range bytes, a closing line of 68.
    EXPECT_EQ(answer.selection.length, 140 + 500 + 144 + 500 + 68);

    select("bytes=0-499,500-999");
    EXPECT_NE(headers_.get("Content-Type"), type) << "a new boundary for every answer";
}

}  // namespace
}  // namespace defview

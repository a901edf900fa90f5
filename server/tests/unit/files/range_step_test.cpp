// The range step: a reply that sends the whole file becomes 206, multipart or 416; writing it
// makes its body.

#include "files/range_step.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/reply_writer.hpp"
#include "reply_printer.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

// The range step over a 1000-byte file, as plain values.
class RangeStep : public ::testing::Test {
protected:
    // Offsets, lengths and Content-Range values in this file are worked out from this size.
    // RangeWriting writes exactly this many bytes to disk, so its real file matches the status
    // given to the step.
    static constexpr std::int64_t kFileSize = 1000;
    static constexpr const char* kType = "text/plain; charset=utf-8";

    // The fixed modification time gives the reply a Last-Modified header, which the refusal test
    // expects to survive. isRegular stays at its default here, and the pipe test below needs that
    // default to keep the writer's seek check on.
    static FileStatus file() {
        FileStatus status;
        status.name = "a.txt";
        status.size = kFileSize;
        status.modified = {784111777, 0};
        return status;
    }
    // The reply the range step receives: the whole file, typed.
    static Reply typedReply() {
        Reply reply = wholeFileReply(file(), {});
        reply.headers.set("Content-Type", kType);
        return reply;
    }
    // Runs the step on a GET. An empty value adds no Range field at all, so the first row of the
    // table below is a request without the header, while "bytes=" is a header that names no range.
    static Reply step(std::string_view range) {
        Request request;
        request.method = "GET";
        if (!range.empty()) request.fields.push_back(HeaderField{"Range", range});
        return applyRanges(request, file(), typedReply());
    }
};

TEST_F(RangeStep, SingleRangesAndTheWholeFile) {
    // The offset, length and contentRange of a row are compared only when its status is 206. A 200
    // row expects the typed reply with nothing but Accept-Ranges added.
    struct Row {
        std::string value;
        int status;
        std::int64_t offset;
        std::int64_t length;
        std::string contentRange;
    };
    // A suffix counts from the end: -100 starts at 1000 - 100 = 900. Ends past the file are cut to
    // 999, and that is still a 206 even when all 1000 bytes are sent. The range 2000- misses the
    // file and is dropped, so 0-9 is left as a single range, not a multipart. Ranges that add up
    // to more than the file get the whole file instead: 0-500 and 500-999 are 501 + 500 = 1001
    // bytes, one too many.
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
        Reply expected = typedReply();
        // Accept-Ranges is expected in the 200 rows too, so a client that asked for no range still
        // learns that it may.
        expected.headers.set("Accept-Ranges", "bytes");
        if (row.status == 206) {
            expected.status = 206;
            expected.headers.set("Content-Range", row.contentRange);
            expected.length = row.length;
            expected.body.kind = ReplyBody::Kind::range;
            expected.body.ranges = {{row.offset, row.length}};
        }
        EXPECT_EQ(step(row.value), expected);
    }
}

// Only a file known to be regular skips the writer's check that it can seek to the range.
TEST_F(RangeStep, ARangeOfARegularFileIsNotCheckedForSeeking) {
    Request request;
    request.method = "GET";
    request.fields.push_back(HeaderField{"Range", "bytes=0-9"});
    for (bool regular : {true, false}) {
        FileStatus status = file();
        status.isRegular = regular;
        // The step copies the regular flag into body.seeks and answers with a range either way. It
        // does not try the file itself; a handle that cannot seek is found later, when the reply
        // is written.
        Reply reply = applyRanges(request, status, typedReply());
        EXPECT_EQ(reply.body.kind, ReplyBody::Kind::range);
        EXPECT_EQ(reply.body.seeks, regular);
    }
}

TEST_F(RangeStep, RefusalsAre416WithTheirMessage) {
    struct Row {
        std::string value;
        std::string message;
        bool contentRange;
    };
    // Only a failure to overlap carries a Content-Range, which tells the client the real size. In
    // 2000-x the start is already past the end, and that decides the answer before the bad end
    // counts. A suffix of 0 bytes covers nothing, so it fails to overlap as well. The unit must be
    // "bytes" in lower case.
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
        Reply expected = refusedReply(typedReply(), row.message, 416);
        if (row.contentRange) expected.headers.set("Content-Range", "bytes */1000");
        // These two lines check the expected value, not the step: a refusal is plain text and
        // keeps the file's Last-Modified.
        EXPECT_EQ(expected.headers.get("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_TRUE(expected.headers.has("Last-Modified"));
        EXPECT_EQ(step(row.value), expected);
    }
}

// Two ranges of 500 bytes add up to exactly the file size, which is still allowed, so they stay
// multipart. The length is known before a boundary exists because a boundary has a fixed 60
// characters: the first delimiter line is 2 + 60 + 2 = 64 bytes, and the second is 66 with the
// CRLF before it. The total is 1352.
TEST_F(RangeStep, SeveralRangesBecomeMultipart) {
    Reply expected = typedReply();
    expected.status = 206;
    expected.headers.set("Accept-Ranges", "bytes");
    expected.headers.remove("Content-Type");  // the writer names the boundary
    // Heads of 64 + 33 + 41 + 2 and 66 + 35 + 41 + 2 bytes, 1000 range bytes, a closing line of 68.
    expected.length = 140 + 500 + 144 + 500 + 68;
    expected.body.kind = ReplyBody::Kind::multipart;
    expected.body.ranges = {{0, 500}, {500, 500}};
    // The file's type moves from the reply's header into the part heads, so it has to be kept here
    // for the writer.
    expected.body.partType = kType;
    EXPECT_EQ(step("bytes=0-499,500-999"), expected);
}

// Both requests ask for a valid range, yet neither reply gains a status, a header or a length: a
// 304 has no file body to cut, and a listing is text made in memory. Not even Accept-Ranges is
// added.
TEST_F(RangeStep, OtherRepliesPassUnchanged) {
    Request request;
    request.method = "GET";
    request.fields.push_back(HeaderField{"Range", "bytes=0-9"});
    Reply notModified = typedReply();
    notModified.status = 304;
    notModified.body = {};
    EXPECT_EQ(applyRanges(request, file(), notModified), notModified);
    Reply listing;
    listing.body.kind = ReplyBody::Kind::text;
    listing.body.text = "<pre>\n</pre>\n";
    EXPECT_EQ(applyRanges(request, file(), listing), listing);
}

// Writing the reply makes its body: the range needs a handle that can seek, the multipart body
// a fresh boundary.
class RangeWriting : public RangeStep {
protected:
    void SetUp() override {
        for (int i = 0; i < kFileSize; ++i) content_.push_back(static_cast<char>('a' + i % 26));
        path_ = dir_.write("file", content_);
    }

    // What one reply turns into: the bytes put on the wire, the Content-Type value cut out of
    // them, and the source of a body still to be streamed. The source is null when the whole
    // answer is already in wire.
    struct Written {
        std::string wire;
        std::string type;
        std::unique_ptr<BodySource> body;
    };
    // Writes a reply as the server would. The step works on plain values and opens nothing, so the
    // handle is attached here and the reply owns it from then on. The body source is taken after
    // finish().
    Written write(Reply reply, UniqueFd file) {
        Request request;
        request.method = "GET";
        std::string bodyBuffer;
        Written written;
        ResponseWriter writer(request, written.wire, bodyBuffer);
        reply.file = SharedFd(std::move(file));
        writeReply(writer, std::move(reply));
        writer.finish();
        const std::size_t at = written.wire.find("\r\nContent-Type: ");
        if (at != std::string::npos) {
            // The searched text is 16 bytes long, CRLF included, so this is the first byte of the
            // value. Without the header, type stays empty.
            const std::size_t start = at + 16;
            written.type = written.wire.substr(start, written.wire.find("\r\n", start) - start);
        }
        written.body = writer.takeBodySource();
        return written;
    }
    // Each call opens a descriptor of its own, so two written replies do not share one.
    UniqueFd open() const { return UniqueFd(::open(path_.c_str(), O_RDONLY)); }

    test_support::TempDir dir_;
    std::string path_;
    std::string content_;
};

TEST_F(RangeWriting, ARangeIsStreamedFromItsOffset) {
    Written written = write(step("bytes=900-"), open());
    EXPECT_EQ(written.wire.substr(0, 13), "HTTP/1.1 206 ");
    EXPECT_NE(written.wire.find("Content-Range: bytes 900-999/1000\r\n"), std::string::npos) << written.wire;
    EXPECT_NE(written.wire.find("Content-Length: 100\r\n"), std::string::npos) << written.wire;
    ASSERT_NE(written.body, nullptr);
    // A piece names a descriptor, an offset and a length instead of holding bytes. The 100 bytes
    // come as one piece, and the next call reports the end.
    BodyPiece piece;
    ASSERT_TRUE(written.body->next(piece));
    EXPECT_GE(piece.fd, 0);
    EXPECT_EQ(piece.offset, 900);
    EXPECT_EQ(piece.length, 100);
    EXPECT_FALSE(written.body->next(piece));
}

TEST_F(RangeWriting, SingleRangeOnAHandleThatCannotSeek) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Owned here so that the write end is closed when the test returns; the read end goes to the
    // reply as its file.
    UniqueFd writeEnd(fds[1]);
    Written written = write(step("bytes=0-9"), UniqueFd(fds[0]));
    EXPECT_EQ(written.wire.substr(0, 13), "HTTP/1.1 416 ");
    // The step had already set both headers for a 206. When the seek fails the writer has to take
    // them out again, or the 416 would still describe a range.
    EXPECT_EQ(written.wire.find("Content-Range"), std::string::npos) << written.wire;
    EXPECT_EQ(written.wire.find("Accept-Ranges"), std::string::npos) << written.wire;
    EXPECT_NE(written.wire.find("\r\n\r\nillegal seek\n"), std::string::npos) << written.wire;
    EXPECT_EQ(written.body, nullptr);
}

TEST_F(RangeWriting, EveryMultipartAnswerHasAFreshBoundary) {
    // One reply is written twice, by copy, so a difference between the two types can only come
    // from the writer.
    const Reply reply = step("bytes=0-499,500-999");
    Written first = write(reply, open());
    const std::string_view prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(first.type.substr(0, prefix.size()), prefix);
    const std::string boundary = first.type.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 60u);
    EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The step set this length before the boundary was made. It holds for both answers because
    // only the characters of the boundary change, not their number.
    EXPECT_NE(first.wire.find("Content-Length: " + std::to_string(reply.length) + "\r\n"), std::string::npos);
    EXPECT_NE(write(reply, open()).type, first.type);
}

}  // namespace
}  // namespace defview

/*
 * Checks the body of a multipart/byteranges reply against the file it is cut from. One test pins
 * the exact bytes; others drain the body piece by piece, parse it back into parts and compare
 * these with the file's content. The size computed for a body is compared with the number of bytes
 * drained, also for a thousand ranges. The last test covers the random boundary that separates the
 * parts.
 */
#include "files/multipart_body.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/random_boundary.hpp"
#include "files/range_step.hpp"
#include "files/reply_writer.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

// Holds a 1000-byte file both on disk and in memory, so that drained bytes can be compared with
// slices of content_.
class MultipartBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Steps of 7 modulo 53 give 53 different bytes before the pattern repeats, so a read at a
        // slightly wrong offset shows. The values run from 'A' to 'u' and hold no CR, LF or "-",
        // so the data cannot look like a delimiter to the parser.
        for (int i = 0; i < 1000; ++i) content_.push_back(static_cast<char>('A' + (i * 7) % 53));
        path_ = dir_.write("file", content_);
    }

    // Opens the file anew on each call, so that no two bodies share a descriptor.
    SharedFd openFile() const { return SharedFd(UniqueFd(::open(path_.c_str(), O_RDONLY))); }

    // Pulls every piece as the connection would, reading file pieces with pread.
    static std::string drain(BodySource& source, std::size_t* largestMemoryPiece = nullptr) {
        std::string body;
        BodyPiece piece;
        while (source.next(piece)) {
            // A negative descriptor marks a piece whose bytes are in memory; otherwise the piece
            // names a region of the file by offset and length.
            if (piece.fd < 0) {
                body.append(piece.bytes);
                if (largestMemoryPiece && piece.bytes.size() > *largestMemoryPiece) {
                    *largestMemoryPiece = piece.bytes.size();
                }
                continue;
            }
            std::string region(static_cast<std::size_t>(piece.length), '\0');
            // pread takes the offset with the call and leaves the descriptor's position alone, so
            // pieces can be read in whatever order the ranges have. On a short read the region
            // keeps its full length, padded with NULs, and the check below reports it.
            ssize_t got = ::pread(piece.fd, region.data(), region.size(), static_cast<off_t>(piece.offset));
            EXPECT_EQ(got, static_cast<ssize_t>(region.size()));
            body.append(region);
        }
        return body;
    }

    test_support::TempDir dir_;
    std::string path_;
    std::string content_;
};

TEST_F(MultipartBodyTest, ExactBytes) {
    // Ranges are given as offset and length, while the header shows first and last byte: {0, 2}
    // becomes 0-1 and {5, 1} becomes 5-5. The first delimiter has no line break before it, the
    // later ones do.
    MultipartBody body(openFile(), {{0, 2}, {5, 1}}, "B", "text/plain", 1000);
    std::string bytes = drain(body);
    EXPECT_EQ(bytes, "--B\r\nContent-Range: bytes 0-1/1000\r\nContent-Type: text/plain\r\n\r\n" + content_.substr(0, 2) +
                         "\r\n--B\r\nContent-Range: bytes 5-5/1000\r\nContent-Type: text/plain\r\n\r\n" +
                         content_.substr(5, 1) + "\r\n--B--\r\n");
    EXPECT_EQ(body.size(), static_cast<std::int64_t>(bytes.size()));
}

struct Part {
    std::string contentRange;
    std::string contentType;
    std::string bytes;
};

// Reads a multipart/byteranges body back into its parts; fails the test on any framing fault.
std::vector<Part> parseMultipart(std::string_view body, const std::string& boundary) {
    std::vector<Part> parts;
    const std::string first = "--" + boundary + "\r\n";
    // The line break before a delimiter belongs to the delimiter, so it must not be counted as
    // data of the part.
    const std::string delimiter = "\r\n--" + boundary;
    if (body.substr(0, first.size()) != first) {
        ADD_FAILURE() << "body does not start with the first delimiter";
        return parts;
    }
    std::size_t pos = first.size();
    while (true) {
        std::size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string_view::npos) {
            ADD_FAILURE() << "part head not terminated";
            return parts;
        }
        // Keeps the line break that ends the second header line, so that both lines of the head
        // end alike.
        std::string_view head = body.substr(pos, headEnd + 2 - pos);
        Part part;
        const std::string_view rangeLine = "Content-Range: ";
        const std::string_view typeLine = "Content-Type: ";
        std::size_t lineEnd = head.find("\r\n");
        std::string_view line1 = head.substr(0, lineEnd);
        // The 4 stands for the two line breaks, one after each line: what remains of the head is
        // the second line alone.
        std::string_view line2 = head.substr(lineEnd + 2, head.size() - lineEnd - 4);
        EXPECT_EQ(line1.substr(0, rangeLine.size()), rangeLine);
        EXPECT_EQ(line2.substr(0, typeLine.size()), typeLine);
        part.contentRange = line1.substr(rangeLine.size());
        part.contentType = line2.substr(typeLine.size());
        std::size_t dataStart = headEnd + 4;
        // Finding the end by search works only because the file's bytes contain no CR.
        std::size_t dataEnd = body.find(delimiter, dataStart);
        if (dataEnd == std::string_view::npos) {
            ADD_FAILURE() << "no delimiter after part";
            return parts;
        }
        part.bytes = body.substr(dataStart, dataEnd - dataStart);
        parts.push_back(part);
        std::string_view after = body.substr(dataEnd + delimiter.size());
        // Compares the whole remainder, so bytes after the closing delimiter count as a fault too.
        if (after == "--\r\n") return parts;
        if (after.substr(0, 2) != "\r\n") {
            ADD_FAILURE() << "malformed delimiter";
            return parts;
        }
        pos = dataEnd + delimiter.size() + 2;
    }
}

TEST_F(MultipartBodyTest, SelectionBodyParsesBackToTheFile) {
    struct Row {
        std::string value;
        std::vector<std::pair<std::int64_t, std::int64_t>> firstLast;
    };
    // Parts come in the order asked for, and repeats are kept. In the last row "-1" means the
    // final byte, 999, and 999-5000 is cut to the end of the file, so byte 999 is sent twice.
    const Row rows[] = {
        {"bytes=0-9,20-29", {{0, 9}, {20, 29}}},
        {"bytes=20-29,0-9", {{20, 29}, {0, 9}}},
        {"bytes=0-499,500-999", {{0, 499}, {500, 999}}},
        {"bytes=-1,0-0,999-5000,3-3", {{999, 999}, {0, 0}, {999, 999}, {3, 3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Request request;
        request.method = "GET";
        request.fields.push_back(HeaderField{"Range", row.value});
        FileStatus file;
        file.size = 1000;
        Reply reply = wholeFileReply(file, {});
        // The type is set before the ranges are applied because it has to end up in the head of
        // each part, while the reply itself becomes multipart/byteranges.
        reply.headers.set("Content-Type", "application/json");
        reply = applyRanges(request, file, reply);
        ASSERT_EQ(reply.status, 206);
        std::string out;
        std::string bodyBuffer;
        ResponseWriter writer(request, out, bodyBuffer);
        reply.file = openFile();
        writeReply(writer, reply);
        writer.finish();
        const std::string_view named = "multipart/byteranges; boundary=";
        const std::size_t at = out.find(named);
        ASSERT_NE(at, std::string::npos) << out;
        // The boundary is random, so it is read from the header: the text from the end of `named`
        // up to the line's CRLF.
        std::string boundary = out.substr(at + named.size(), out.find("\r\n", at) - at - named.size());
        std::unique_ptr<BodySource> source = writer.takeBodySource();
        ASSERT_NE(source, nullptr);

        std::string body = drain(*source);
        EXPECT_EQ(static_cast<std::int64_t>(body.size()), reply.length);
        std::vector<Part> parts = parseMultipart(body, boundary);
        ASSERT_EQ(parts.size(), row.firstLast.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            auto [first, last] = row.firstLast[i];
            EXPECT_EQ(parts[i].contentRange,
                      "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/1000");
            EXPECT_EQ(parts[i].contentType, "application/json");
            EXPECT_EQ(parts[i].bytes, content_.substr(static_cast<std::size_t>(first),
                                                      static_cast<std::size_t>(last - first + 1)));
        }
    }
}

TEST_F(MultipartBodyTest, ManyRangesAreFormattedOnePartAtATime) {
    std::vector<ByteRange> ranges;
    for (std::int64_t i = 0; i < 1000; ++i) ranges.push_back({i, 1});
    std::string boundary(60, 'f');
    MultipartBody body(openFile(), ranges, boundary, "text/plain", 1000);
    std::size_t largest = 0;
    std::string bytes = drain(body, &largest);
    EXPECT_EQ(body.size(), static_cast<std::int64_t>(bytes.size()));
    // With a 60-character boundary the longest part head here is 66 + 35 + 26 + 2 = 129 bytes:
    // delimiter line, Content-Range, Content-Type and empty line. Building the whole body in
    // memory would exceed the limit many times over.
    EXPECT_LT(largest, 200u) << "a memory piece holds one part head, never the body";
    std::vector<Part> parts = parseMultipart(bytes, boundary);
    ASSERT_EQ(parts.size(), 1000u);
    for (std::size_t i = 0; i < parts.size(); ++i) ASSERT_EQ(parts[i].bytes, content_.substr(i, 1)) << i;
}

TEST_F(MultipartBodyTest, SizeDependsOnBoundaryLengthOnly) {
    // The ranges overlap, and {100, 900} ends exactly at the last byte of the file.
    std::vector<ByteRange> ranges = {{0, 10}, {100, 900}, {5, 5}};
    // The size can be had without building a body, and a boundary of other characters but equal
    // length must not change it.
    EXPECT_EQ(multipartBodySize(ranges, std::string(60, 'a'), "text/plain", 1000),
              multipartBodySize(ranges, std::string(60, '9'), "text/plain", 1000));
    MultipartBody body(openFile(), ranges, std::string(60, 'a'), "text/plain", 1000);
    EXPECT_EQ(static_cast<std::int64_t>(drain(body).size()), body.size());
}

TEST(RandomBoundary, SixtyFreshLowerCaseHexDigits) {
    std::optional<std::string> a = randomBoundary();
    std::optional<std::string> b = randomBoundary();
    // An empty optional means that no boundary was made, so both are checked before they are read.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 60u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Sixty hex digits have room for 240 random bits, so two equal results would point to a broken
    // source and not to chance.
    EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace defview

/*
 * Checks the decoder that finds where a chunked body ends. consume() takes any slice of the
 * stream, keeps its state between calls and returns how many bytes it used, so the caller goes on
 * from there. Once the body is done or has failed, further calls use nothing until reset(). Tables
 * of well-formed and malformed bodies drive it, the well-formed ones also cut in two at every
 * point and fed byte by byte.
 */
#include "http/chunked_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace defview {
namespace {

// The size of body is also the count consume() must return; decoded counts chunk data alone,
// without size lines, extensions or trailers.
struct ValidCase {
    std::string body;
    std::uint64_t decoded;
};

// Hex digits count in either case: A and a are 10 each, 20 together. Extensions and trailers add
// nothing, so the row with both gives 5 + 6 = 11. Leading zeros are allowed, also in the last
// chunk.
const ValidCase kValid[] = {
    {"5\r\nhello\r\n0\r\n\r\n", 5},
    {"0\r\n\r\n", 0},
    {"0000\r\n\r\n", 0},
    {"A\r\n0123456789\r\na\r\n0123456789\r\n0\r\n\r\n", 20},
    {"5;name=val;x\r\nhello\r\n6 \t;q=\"a b\"\r\n world\r\n0\r\nTrailer: x\r\nMore: y\r\n\r\n", 11},
    {"000000000000000F\r\n0123456789abcde\r\n0\r\n\r\n", 15},
    {"2\r\n\r\n\r\n0\r\n\r\n", 2},  // data bytes may look like line ends
};

// Follows each body in the stream, to show that the decoder leaves the next request alone.
const std::string kNext = "GET / HTTP/1.1\r\n";

TEST(ChunkedDecoderTest, StopsAtTheEndOfTheBody) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.body);
        const std::string stream = c.body + kNext;
        ChunkedDecoder decoder;
        EXPECT_EQ(decoder.consume(stream.data(), stream.size()), c.body.size());
        EXPECT_TRUE(decoder.done());
        EXPECT_FALSE(decoder.failed());
        EXPECT_EQ(decoder.decodedBytes(), c.decoded);
        EXPECT_EQ(decoder.consume(stream.data(), stream.size()), 0u);
    }
}

TEST(ChunkedDecoderTest, SameResultAtEverySplitPoint) {
    for (const ValidCase& c : kValid) {
        SCOPED_TRACE(c.body);
        const std::string stream = c.body + kNext;
        // Both ends are included, so one of the two calls may get an empty slice.
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE(split);
            ChunkedDecoder decoder;
            std::size_t used = decoder.consume(stream.data(), split);
            EXPECT_EQ(decoder.done(), split >= c.body.size());
            // Goes on from used, not from split. With the 5-byte body "0\r\n\r\n" and a split at
            // 8, the first call stops at 5 and this one must use 0.
            used += decoder.consume(stream.data() + used, stream.size() - used);
            EXPECT_EQ(used, c.body.size());
            EXPECT_TRUE(decoder.done());
            EXPECT_EQ(decoder.decodedBytes(), c.decoded);
        }
        ChunkedDecoder bytewise;
        std::size_t used = 0;
        for (std::size_t i = 0; i < stream.size() && !bytewise.done(); ++i) used += bytewise.consume(stream.data() + i, 1);
        EXPECT_EQ(used, c.body.size());
        EXPECT_EQ(bytewise.decodedBytes(), c.decoded);
    }
}

TEST(ChunkedDecoderTest, CountsDataOfAHugeChunkAsItArrives) {
    // The largest size accepted, 2^63 - 1. Only 1000 bytes of it arrive, and the count must show
    // those and not the announced size.
    const std::string start = "7fffffffffffffff\r\n" + std::string(1000, 'x');
    ChunkedDecoder decoder;
    EXPECT_EQ(decoder.consume(start.data(), start.size()), start.size());
    EXPECT_FALSE(decoder.done());
    EXPECT_FALSE(decoder.failed());
    EXPECT_EQ(decoder.decodedBytes(), 1000u);
}

TEST(ChunkedDecoderTest, RefusesMalformedBodies) {
    const std::string cases[] = {
        "\r\n",                                      // no size
        "x\r\n",
        "-1\r\n",
        " 5\r\nhello\r\n0\r\n\r\n",                  // blank before the size
        "5 x\r\nhello\r\n0\r\n\r\n",
        "5\rX",
        "5\r\nhelloX\r\n0\r\n\r\n",                  // data longer than its size
        "5\r\nhello\rX",
        "00000000000000001\r\nx\r\n0\r\n\r\n",       // 17 digits
        "8000000000000000\r\n",                      // above the largest signed 64-bit value
        "fffffffffffffffff\r\n",
        // Every line ends with CRLF: a bare LF or CR anywhere a line ends breaks the body.
        "3\nabc\r\n0\r\n\r\n",                    // size line
        "3 \nabc\r\n0\r\n\r\n",
        "3;a\nxx\r\nabc\r\n0\r\n\r\n",             // extension: a front end may read on to the CRLF
        "3;a\rxx\r\nabc\r\n0\r\n\r\n",
        "3\r\nabc\n0\r\n\r\n",                    // after the data
        "0\n\r\n",                                 // last chunk
        "0\r\nX: y\n\r\n",                         // trailer line
        "0\r\n\n",                                 // the empty line that ends the body
        "3\nabc\n0\n\n",                            // LF only throughout
        "5;ext\x01\r\nhello\r\n0\r\n\r\n",
        "0\r\nX: \x01\r\n\r\n",
        "0\r\nX: y\rz\r\n\r\n",
        "0\r\n\r\r",
        "1;" + std::string(kMaxChunkLineBytes, 'a') + "\r\nx\r\n0\r\n\r\n",
        "0\r\nX: " + std::string(kMaxChunkLineBytes, 'a') + "\r\n\r\n",
    };
    for (const std::string& body : cases) {
        // Cut to 40 characters because the last two bodies hold lines longer than the bound.
        SCOPED_TRACE(body.substr(0, 40));
        ChunkedDecoder decoder;
        const std::size_t used = decoder.consume(body.data(), body.size());
        EXPECT_TRUE(decoder.failed());
        EXPECT_FALSE(decoder.done());
        EXPECT_LE(used, body.size());
        // A failure lasts: the same bytes offered again are not read.
        EXPECT_EQ(decoder.consume(body.data(), body.size()), 0u);
    }
}

TEST(ChunkedDecoderTest, LinesOfExactlyTheBoundAreTaken) {
    // The bound counts every byte of a line but its end: digits, ';' and extension, or a trailer.
    const std::string sizeLine = "1;" + std::string(kMaxChunkLineBytes - 2, 'a');
    const std::string trailer = "X: " + std::string(kMaxChunkLineBytes - 3, 'a');
    // Both lines are filled up to the bound exactly. The refusal table goes over it, by 2 bytes in
    // the size line and by 3 in the trailer.
    const std::string body = sizeLine + "\r\nx\r\n0\r\n" + trailer + "\r\n\r\n";
    ChunkedDecoder decoder;
    EXPECT_EQ(decoder.consume(body.data(), body.size()), body.size());
    EXPECT_TRUE(decoder.done());
    EXPECT_EQ(decoder.decodedBytes(), 1u);
}

TEST(ChunkedDecoderTest, ResetStartsAFreshBody) {
    const std::string bad = "x\r\n";
    const std::string good = "3\r\nabc\r\n0\r\n\r\n";
    ChunkedDecoder decoder;
    decoder.consume(good.data(), good.size());
    // Reset is tried after a finished body and again after a failed one. The count starts over as
    // well, so the last body gives 3 and not 6.
    decoder.reset();
    decoder.consume(bad.data(), bad.size());
    ASSERT_TRUE(decoder.failed());
    decoder.reset();
    EXPECT_FALSE(decoder.failed());
    EXPECT_EQ(decoder.decodedBytes(), 0u);
    EXPECT_EQ(decoder.consume(good.data(), good.size()), good.size());
    EXPECT_TRUE(decoder.done());
    EXPECT_EQ(decoder.decodedBytes(), 3u);
}

}  // namespace
}  // namespace defview

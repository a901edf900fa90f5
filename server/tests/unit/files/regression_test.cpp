// Inputs that once broke a parser or a size computation, found by the fuzz targets in
// server/fuzz/, each with the answer it must give now. A new finding is one more row.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "files/multipart_body.hpp"
#include "files/range_parser.hpp"
#include "files/range_step.hpp"
#include "http/request.hpp"

namespace defview {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct RangeRow {
    const char* finding;
    std::string value;
    std::int64_t fileSize;
    int status;  // what the range selection answers: 200 whole file, 206 multipart
};

// A sparse file of exabytes (tmpfs makes one of 2^63-1 bytes): ranges that fit the file add up
// past 64 bits once the multipart part heads count. The size used to wrap, announcing a length
// that did not match the body; such a request now gets the whole file.
TEST(Regression, MultipartSizesPastSixtyFourBits) {
    const RangeRow rows[] = {
        {"fuzz_range: 0-0 and 1- of the largest file", "bytes=0-0,1-", kMax, 200},
        {"fuzz_range: two halves of the largest file", "bytes=0-4611686018427387903,4611686018427387904-", kMax, 200},
        {"still multipart when the heads fit", "bytes=0-0,1-", kMax - 1000, 206},
    };
    for (const RangeRow& row : rows) {
        SCOPED_TRACE(row.finding);
        RangeParse parsed = parseRangeValue(row.value, row.fileSize);
        ASSERT_EQ(parsed.failure, RangeFailure::none);
        ASSERT_EQ(parsed.ranges.size(), 2u);
        const std::int64_t size = multipartBodySize(parsed.ranges, std::string(60, 'a'), "text/plain", row.fileSize);
        EXPECT_EQ(size < 0, row.status == 200) << size;

        Request request;
        request.method = "GET";
        request.fields.push_back(HeaderField{"Range", row.value});
        FileStatus file;
        file.size = row.fileSize;
        Reply reply = wholeFileReply(file, {});
        reply.headers.set("Content-Type", "text/plain");
        Reply stepped = applyRanges(request, file, reply);
        EXPECT_EQ(stepped.status, row.status);
        EXPECT_EQ(stepped.length, row.status == 200 ? row.fileSize : size);
    }
}

}  // namespace
}  // namespace defview

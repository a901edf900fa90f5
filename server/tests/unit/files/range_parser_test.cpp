/*
 * Checks how the value of a Range header becomes a list of start and length pairs, or one of two
 * failures: invalid, or nothing overlaps the file. A table feeds parseRangeValue() a value and a
 * file size and compares both the failure and the ranges, which describe() turns into text first.
 * A second test covers the sum of the lengths, including overflow, and the Content-Range text.
 */
#include "files/range_parser.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>


namespace defview {
namespace {

constexpr std::int64_t kSize = 1000;

struct ParseCase {
    std::string value;
    std::int64_t size;
    RangeFailure failure;
    std::vector<ByteRange> ranges;
};

// Renders {0, 100} as "[0+100]" and an empty list as "", so that a failed comparison prints
// readable ranges and also catches a wrong order or a lost duplicate.
std::string describe(std::span<const ByteRange> ranges) {
    std::string text;
    for (const ByteRange& r : ranges) text += "[" + std::to_string(r.start) + "+" + std::to_string(r.length) + "]";
    return text;
}

TEST(RangeParser, ReadsEveryElementForm) {
    using F = RangeFailure;
    // The last position is inclusive, so 0-99 has length 100, and a suffix counts from the end:
    // -100 starts at 1000 - 100 = 900. The start is compared with the size before the last
    // position is read, which is why 9-0 is invalid for 1000 bytes but fails to overlap an empty
    // file.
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
        // The failing rows list no ranges, so this also checks that ranges read before an invalid
        // element, as in "bytes=0-9,x", are not handed out.
        EXPECT_EQ(describe(parsed.ranges), describe(c.ranges));
    }
}

TEST(RangeParser, LengthLimitAndContentRange) {
    EXPECT_TRUE(rangesExceedSize({{0, 1000}, {0, 1000}}, kSize));
    EXPECT_FALSE(rangesExceedSize({{0, 500}, {500, 500}}, kSize));
    EXPECT_FALSE(rangesExceedSize({}, 0));
    // many lengths near the 64-bit limit must not wrap around to a small sum
    const std::int64_t huge = 0x7fffffffffffff00;
    // Each length is 2^63 - 256. Three of them wrapped to 64 bits would give 2^63 - 768, a
    // positive number below the limit, and the answer would be false.
    EXPECT_TRUE(rangesExceedSize({{0, huge}, {0, huge}, {0, huge}}, huge));
    EXPECT_EQ(contentRangeText({900, 100}, kSize).view(), "bytes 900-999/1000");
}

}  // namespace
}  // namespace defview

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace defview {

// A part of a file: start + length never exceeds the file size, length is at least 1.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t length = 0;

    bool operator==(const ByteRange&) const = default;
};

enum class RangeFailure {
    none,
    invalid,          // 416 "invalid range"
    failedToOverlap,  // 416 "invalid range: failed to overlap"
};

struct RangeParse {
    RangeFailure failure = RangeFailure::none;
    std::vector<ByteRange> ranges;  // in the order the request names them; never merged or sorted
};

// Reads a Range value for a file of `size` bytes. An empty value, or "bytes=" with no usable
// element, gives no ranges and no failure.
RangeParse parseRangeValue(std::string_view value, std::int64_t size);

// "bytes FIRST-LAST/SIZE"
// The Content-Range value of one range in a text of fixed size: nothing to allocate.
struct ContentRangeText {
    char bytes[72];  // "bytes " and three decimals of up to 19 digits, "-" and "/"
    std::size_t size = 0;
    std::string_view view() const { return {bytes, size}; }
};
ContentRangeText contentRangeText(ByteRange range, std::int64_t size);
void appendContentRange(std::string& out, ByteRange range, std::int64_t size);

// Whether the lengths together exceed the file size (without overflowing).
bool rangesExceedSize(const std::vector<ByteRange>& ranges, std::int64_t size);

}  // namespace defview

#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// The ranges of a Range value in the order it names them. One range, the common case, is held in
// place; a second moves them all into a vector.
class ByteRanges {
public:
    ByteRanges() = default;
    ByteRanges(std::initializer_list<ByteRange> ranges);

    void push_back(ByteRange range);
    void clear();

    const ByteRange* begin() const { return count_ > 1 ? many_.data() : &one_; }
    const ByteRange* end() const { return begin() + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ByteRange& front() const { return *begin(); }

    bool operator==(const ByteRanges& other) const;

private:
    ByteRange one_;                // the range while there is one
    std::vector<ByteRange> many_;  // all of them once there are several
    std::size_t count_ = 0;
};

enum class RangeFailure {
    none,
    invalid,          // 416 "invalid range"
    failedToOverlap,  // 416 "invalid range: failed to overlap"
};

struct RangeParse {
    RangeFailure failure = RangeFailure::none;
    ByteRanges ranges;  // in the order the request names them; never merged or sorted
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
bool rangesExceedSize(const ByteRanges& ranges, std::int64_t size);

}  // namespace defview

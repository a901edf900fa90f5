/*
 * Turns a Range value into byte ranges of a file of known size, and ranges back into Content-Range
 * text. parseRangeValue() cuts the value at commas and gives each non-empty element to
 * readElement(), which passes one without a first number on to suffixRange(). One malformed
 * element voids the whole value. An element that names no byte of the file is only dropped, and
 * becomes a failure when no range is left.
 */
#include "files/range_parser.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

#include "base/text.hpp"
#include "http/entity_tags.hpp"

namespace defview {

namespace {

constexpr std::string_view kUnitPrefix = "bytes=";

std::string_view trim(std::string_view text) { return trimIf(text, isHeaderSpace); }

// A decimal 64-bit signed integer with an optional sign; nothing on any other byte or on overflow.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that the minimum value fits too.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tested before the multiplication, because signed overflow is undefined. With value
        // -922337203685477580, a digit 8 passes and gives exactly kMin; for a digit 9 the bound is
        // -922337203685477579, so it is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // 9223372036854775808 fits only with a minus sign, and negating kMin would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

enum class ElementKind { range, noOverlap, invalid };

// Invalid by default, so the functions below return {} for a malformed element.
struct Element {
    ElementKind kind = ElementKind::invalid;
    ByteRange range;
};

// The final bytes of the file, at most all of them: "-500" of 200 bytes gives start 0, length 200.
// A count of 0, or an empty file, leaves no byte to send and is noOverlap.
Element suffixRange(std::string_view last, std::int64_t size) {
    // Without the sign check "--5" would be read as -5 and give a negative length.
    if (last.empty() || last.front() == '-') return {};
    auto count = parseNumber(last);
    if (!count) return {};
    std::int64_t n = *count < size ? *count : size;
    if (n == 0) return {ElementKind::noOverlap, {}};
    return {ElementKind::range, {size - n, n}};
}

Element readElement(std::string_view element, std::int64_t size) {
    std::size_t dash = element.find('-');
    if (dash == std::string_view::npos) return {};
    std::string_view first = trim(element.substr(0, dash));
    std::string_view last = trim(element.substr(dash + 1));
    if (first.empty()) return suffixRange(last, size);

    // The text was cut at its first dash, so this number cannot be negative.
    auto start = parseNumber(first);
    if (!start) return {};
    // A start past the end is skipped before its last part is looked at.
    if (*start >= size) return {ElementKind::noOverlap, {}};
    if (last.empty()) return {ElementKind::range, {*start, size - *start}};
    auto end = parseNumber(last);
    if (!end || *end < *start) return {};
    // The last position is inclusive and may lie past the end: "900-2000" of 1000 bytes is clamped
    // to 999 and gives start 900, length 100.
    std::int64_t clamped = *end < size - 1 ? *end : size - 1;
    return {ElementKind::range, {*start, clamped - *start + 1}};
}

}  // namespace

ByteRanges::ByteRanges(std::initializer_list<ByteRange> ranges) {
    for (const ByteRange& range : ranges) push_back(range);
}

void ByteRanges::push_back(ByteRange range) {
    if (count_ == 0) {
        one_ = range;
    } else {
        // begin() reads many_ once there are two ranges, so the first has to move in ahead of the
        // second. many_ is still empty here, also after clear().
        if (count_ == 1) many_.push_back(one_);
        many_.push_back(range);
    }
    ++count_;
}

void ByteRanges::clear() {
    many_.clear();
    count_ = 0;
}

// Compares the ranges in use rather than the fields, since one_ keeps its old value after clear().
bool ByteRanges::operator==(const ByteRanges& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

RangeParse parseRangeValue(std::string_view value, std::int64_t size) {
    RangeParse result;
    if (value.empty()) return result;
    if (value.substr(0, kUnitPrefix.size()) != kUnitPrefix) {
        result.failure = RangeFailure::invalid;
        return result;
    }
    std::string_view rest = value.substr(kUnitPrefix.size());
    bool anyNoOverlap = false;
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view element = trim(rest.substr(0, comma));
        if (!element.empty()) {
            Element read = readElement(element, size);
            if (read.kind == ElementKind::invalid) {
                result.ranges.clear();
                result.failure = RangeFailure::invalid;
                return result;
            }
            if (read.kind == ElementKind::noOverlap) anyNoOverlap = true;
            if (read.kind == ElementKind::range) result.ranges.push_back(read.range);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // For 100 bytes, "0-9,200-300" gives the one range 0-9 and no failure, while "200-300" alone
    // fails to overlap.
    if (result.ranges.empty() && anyNoOverlap) result.failure = RangeFailure::failedToOverlap;
    return result;
}

void appendContentRange(std::string& out, ByteRange range, std::int64_t size) {
    out.append("bytes ");
    appendDecimal(out, range.start);
    out.push_back('-');
    appendDecimal(out, range.start + range.length - 1);
    out.push_back('/');
    appendDecimal(out, size);
}

// At most 6 + 3 * 19 + 2 = 65 characters, so the conversions have room. The text has no
// terminating zero; `size` marks its end.
ContentRangeText contentRangeText(ByteRange range, std::int64_t size) {
    ContentRangeText text;
    char* const end = text.bytes + sizeof text.bytes;
    constexpr std::string_view kUnit = "bytes ";
    char* at = text.bytes + kUnit.copy(text.bytes, kUnit.size());
    at = std::to_chars(at, end, range.start).ptr;
    *at++ = '-';
    at = std::to_chars(at, end, range.start + range.length - 1).ptr;
    *at++ = '/';
    at = std::to_chars(at, end, size).ptr;
    text.size = static_cast<std::size_t>(at - text.bytes);
    return text;
}

// Subtracts from what remains, as a sum of lengths could overflow. Overlaps count twice: 0-59 and
// 40-99 of 100 bytes ask for 120 and exceed it.
bool rangesExceedSize(const ByteRanges& ranges, std::int64_t size) {
    std::int64_t remaining = size;
    for (const ByteRange& range : ranges) {
        if (range.length > remaining) return true;
        remaining -= range.length;
    }
    return false;
}

}  // namespace defview


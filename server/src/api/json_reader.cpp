#include "api/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace defview {

namespace {

constexpr std::string_view kEndOfInput = "unexpected end of input";
constexpr std::string_view kInvalidCharacter = "invalid character";
constexpr std::string_view kInvalidEscape = "invalid escape in string";
constexpr std::string_view kControlInString = "control character in string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidLiteral = "invalid literal";
constexpr std::string_view kTooDeep = "nesting too deep";
constexpr std::string_view kTrailingData = "data after the top-level value";
constexpr std::string_view kTopLevelNotObject = "top-level value is not an object";

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A nonzero number below 10^kSafeDecimalMagnitude always fits a double; one of
// 10^(kSafeDecimalMagnitude + 1) or more never does (the largest finite double is about 1.8e308).
// Only the decade between them needs a real conversion.
constexpr std::int64_t kSafeDecimalMagnitude = 308;
// Digit counts and exponents are saturated here; anything this large is decided anyway.
constexpr std::int64_t kMagnitudeCap = 1'000'000'000;

// Bytes that end a fast run inside a string: quotation mark, backslash, control characters, and
// for decoding also every non-ASCII byte, whose sequence must be checked.
constexpr std::array<bool, 256> makeStringStops(bool stopAtNonAscii) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    if (stopAtNonAscii) {
        for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    }
    return table;
}
constexpr std::array<bool, 256> kSkipStops = makeStringStops(false);
constexpr std::array<bool, 256> kDecodeStops = makeStringStops(true);

constexpr std::array<bool, 256> makeWhitespace() {
    std::array<bool, 256> table{};
    table[' '] = table['\t'] = table['\r'] = table['\n'] = true;
    return table;
}
constexpr std::array<bool, 256> kWhitespace = makeWhitespace();

inline unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }
inline bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || c == 't' || c == 'f' || c == 'n' || isDigit(c);
}

// First byte at or after p that is a quotation mark, a backslash or a control character.
const char* findStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i isControl = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), isControl);
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && !kSkipStops[byteAt(p)]) ++p;
    return p;
}

// Four hex digits at `at`; false when fewer remain or one is not a hex digit.
bool readHex4(const char* at, const char* end, std::uint32_t& value) {
    if (end - at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(at[i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// One pass over a document. Containers are tracked on an explicit stack, so a deeply nested
// document costs no recursion. Each step takes the read position and returns the new one, or
// nullptr once it has recorded a failure.
class Reader {
public:
    explicit Reader(std::string_view document)
        : begin_(document.data()), end_(document.data() + document.size()) {}

    TitleReadResult run();

private:
    const char* fail(std::string_view reason, const char* at);
    const char* skipWhitespace(const char* p) const {
        // Tokens mostly follow each other directly; only bytes up to the space can be blanks.
        while (p != end_ && byteAt(p) <= ' ' && kWhitespace[byteAt(p)]) ++p;
        return p;
    }
    const char* readObject(const char* p);
    const char* startValue(const char* p, bool& opened);
    const char* afterValue(const char* p, bool& more);
    const char* push(const char* p, bool isObject);
    const char* readMemberName(const char* p);
    const char* skipString(const char* p);
    const char* decodeString(const char* p, std::string& out);
    const char* readEscape(const char* p, std::string* out);
    const char* readLiteral(const char* p, std::string_view word);
    const char* readNumber(const char* p);

    const char* begin_;
    const char* end_;
    std::size_t depth_ = 0;
    std::array<bool, kMaxJsonDepth> isObject_;  // per open level: object or array; set when opened
    bool nextIsTitle_ = false;             // the value about to be read is a top-level "title"
    std::string memberName_;               // decoded top-level member name
    std::optional<JsonError> error_;
    DocumentTitle title_;
};

TitleReadResult Reader::run() {
    const char* p = skipWhitespace(begin_);
    if (p == end_) {
        p = fail(kEndOfInput, p);
    } else if (*p == '{') {
        p = readObject(p);
    } else if (*p == 'n') {
        p = readLiteral(p, "null");
    } else {
        p = fail(startsValue(*p) ? kTopLevelNotObject : kInvalidCharacter, p);
    }
    if (p != nullptr) {
        p = skipWhitespace(p);
        if (p != end_) fail(kTrailingData, p);
    }
    if (error_) return *error_;
    return std::move(title_);
}

const char* Reader::fail(std::string_view reason, const char* at) {
    error_ = JsonError{reason, static_cast<std::size_t>(at - begin_)};
    return nullptr;
}

// From the opening brace of the top-level object to just past its closing brace.
const char* Reader::readObject(const char* p) {
    bool more = true;
    while (more) {
        bool opened = false;
        p = startValue(p, opened);
        if (p == nullptr) return nullptr;
        if (opened) continue;
        p = afterValue(p, more);
        if (p == nullptr) return nullptr;
    }
    return p;
}

// Reads a scalar or an empty container whole, or opens a container and moves to its first value
// (`opened`).
const char* Reader::startValue(const char* p, bool& opened) {
    p = skipWhitespace(p);
    if (p == end_) return fail(kEndOfInput, p);
    const char c = *p;
    const bool isTitle = std::exchange(nextIsTitle_, false);
    if (isTitle) {
        title_.kind = c == '"' ? TitleKind::text : TitleKind::other;
        title_.text.clear();
    }
    switch (c) {
    case '{':
    case '[': {
        const bool isObject = c == '{';
        p = push(p, isObject);
        if (p == nullptr) return nullptr;
        p = skipWhitespace(p + 1);
        if (p != end_ && *p == (isObject ? '}' : ']')) {
            --depth_;
            return p + 1;
        }
        opened = true;
        return isObject ? readMemberName(p) : p;
    }
    case '"':
        return isTitle ? decodeString(p + 1, title_.text) : skipString(p + 1);
    case 't':
        return readLiteral(p, "true");
    case 'f':
        return readLiteral(p, "false");
    case 'n':
        return readLiteral(p, "null");
    default:
        return c == '-' || isDigit(c) ? readNumber(p) : fail(kInvalidCharacter, p);
    }
}

// After a complete value: closes the containers that end here. `more` tells whether another
// value of an open container follows; it is false once the top-level value has ended.
const char* Reader::afterValue(const char* p, bool& more) {
    while (depth_ > 0) {
        p = skipWhitespace(p);
        if (p == end_) return fail(kEndOfInput, p);
        const bool inObject = isObject_[depth_ - 1];
        const char c = *p;
        if (c == ',') {
            more = true;
            return inObject ? readMemberName(skipWhitespace(p + 1)) : p + 1;
        }
        if (c != (inObject ? '}' : ']')) return fail(kInvalidCharacter, p);
        ++p;
        --depth_;
    }
    more = false;
    return p;
}

const char* Reader::push(const char* p, bool isObject) {
    if (depth_ == kMaxJsonDepth) return fail(kTooDeep, p);
    isObject_[depth_] = isObject;
    ++depth_;
    return p;
}

// From the quotation mark of a member name to just past the colon after it.
const char* Reader::readMemberName(const char* p) {
    if (p == end_) return fail(kEndOfInput, p);
    if (*p != '"') return fail(kInvalidCharacter, p);
    if (depth_ == 1) {
        // Names are compared decoded: a u-escaped spelling of title counts too.
        p = decodeString(p + 1, memberName_);
        nextIsTitle_ = memberName_ == "title";
    } else {
        p = skipString(p + 1);
    }
    if (p == nullptr) return nullptr;
    p = skipWhitespace(p);
    if (p == end_) return fail(kEndOfInput, p);
    if (*p != ':') return fail(kInvalidCharacter, p);
    return p + 1;
}

// Validates a string without decoding it; p is just past the opening quotation mark.
const char* Reader::skipString(const char* p) {
    for (;;) {
        p = findStringStop(p, end_);
        if (p == end_) return fail(kEndOfInput, p);
        if (*p == '"') return p + 1;
        if (*p != '\\') return fail(kControlInString, p);
        p = readEscape(p, nullptr);
        if (p == nullptr) return nullptr;
    }
}

// Decodes a string into `out`: escapes resolved, each byte where no well-formed UTF-8 character
// starts replaced by U+FFFD.
const char* Reader::decodeString(const char* p, std::string& out) {
    out.clear();
    for (;;) {
        const char* run = p;
        while (p != end_ && !kDecodeStops[byteAt(p)]) ++p;
        out.append(run, p);
        if (p == end_) return fail(kEndOfInput, p);
        const unsigned char c = byteAt(p);
        if (c == '"') return p + 1;
        if (c == '\\') {
            p = readEscape(p, &out);
            if (p == nullptr) return nullptr;
            continue;
        }
        if (c < 0x20) return fail(kControlInString, p);
        const std::size_t length = wellFormedUtf8Length({p, static_cast<std::size_t>(end_ - p)});
        if (length == 0) {
            out.append(kReplacementCharacter);
            ++p;
        } else {
            out.append(p, length);
            p += length;
        }
    }
}

// The escape at the backslash p; its character is appended to *out when out is set.
const char* Reader::readEscape(const char* p, std::string* out) {
    if (end_ - p < 2) return fail(kEndOfInput, end_);
    char simple = 0;
    switch (p[1]) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return fail(kInvalidEscape, p);
    }
    if (simple != 0) {
        if (out != nullptr) out->push_back(simple);
        return p + 2;
    }
    std::uint32_t unit = 0;
    if (!readHex4(p + 2, end_, unit)) {
        const bool cutOff =
            end_ - (p + 2) < 4 && std::all_of(p + 2, end_, [](char h) { return hexValue(h) >= 0; });
        return cutOff ? fail(kEndOfInput, end_) : fail(kInvalidEscape, p);
    }
    p += 6;
    if (out == nullptr) return p;
    std::uint32_t low = 0;
    if (isHighSurrogate(unit)) {
        if (end_ - p >= 6 && p[0] == '\\' && p[1] == 'u' && readHex4(p + 2, end_, low) && isLowSurrogate(low)) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        } else {
            unit = 0xFFFD;
        }
    } else if (isLowSurrogate(unit)) {
        unit = 0xFFFD;
    }
    appendUtf8(*out, static_cast<char32_t>(unit));
    return p;
}

const char* Reader::readLiteral(const char* p, std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (p + i == end_) return fail(kEndOfInput, end_);
        if (p[i] != word[i]) return fail(kInvalidLiteral, p + i);
    }
    return p + word.size();
}

// Checks the number grammar, then its range. A number's decimal magnitude m (its value lies in
// [10^(m-1), 10^m)) decides the range without conversion except in the one decade at the limit.
const char* Reader::readNumber(const char* p) {
    const char* start = p;
    if (*p == '-') ++p;
    if (p == end_) return fail(kEndOfInput, p);
    std::int64_t magnitude = 0;
    bool nonZero = false;
    if (*p == '0') {
        ++p;
    } else if (isDigit(*p)) {
        const char* digits = p;
        while (p != end_ && isDigit(*p)) ++p;
        magnitude = std::min<std::int64_t>(p - digits, kMagnitudeCap);
        nonZero = true;
    } else {
        return fail(kInvalidNumber, p);
    }
    if (p != end_ && *p == '.') {
        ++p;
        const char* digits = p;
        while (p != end_ && isDigit(*p)) ++p;
        if (p == digits) return fail(p == end_ ? kEndOfInput : kInvalidNumber, p);
        if (!nonZero) {
            const char* firstNonZero = std::find_if(digits, p, [](char d) { return d != '0'; });
            if (firstNonZero != p) {
                nonZero = true;
                magnitude = -std::min<std::int64_t>(firstNonZero - digits, kMagnitudeCap);
            }
        }
    }
    std::int64_t exponent = 0;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end_ && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        const char* digits = p;
        while (p != end_ && isDigit(*p)) {
            if (exponent < kMagnitudeCap) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (p == digits) return fail(p == end_ ? kEndOfInput : kInvalidNumber, p);
        if (negative) exponent = -exponent;
    }
    // Zero, and anything that underflows to zero, is accepted.
    if (!nonZero) return p;
    const std::int64_t decimalMagnitude = magnitude + exponent;
    if (decimalMagnitude <= kSafeDecimalMagnitude) return p;
    if (decimalMagnitude > kSafeDecimalMagnitude + 1) return fail(kNumberOutOfRange, start);
    double value = 0;
    if (std::from_chars(start, p, value).ec == std::errc::result_out_of_range) {
        return fail(kNumberOutOfRange, start);
    }
    return p;
}

}  // namespace

TitleReadResult readDocumentTitle(std::string_view document) {
    Reader reader(document);
    return reader.run();
}

}  // namespace defview

/*
 * Guesses a content type by comparing the start of a body with a fixed table of patterns, then by
 * looking for binary bytes. sniffContentType() cuts the data, prepares a second view without
 * leading whitespace and walks the rows in order, while matches() picks the comparison and the
 * view that a row's kind calls for. When no row fits, one binary byte makes the body an octet
 * stream, and otherwise it is plain text. The functions share only constant tables, so there is no
 * state between calls.
 */
#include "http/sniff.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace defview {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t kSniffBytes = 512;

enum class Match {
    html,    // letters in any case, after leading whitespace, then a space or '>'
    xml,     // exact, after leading whitespace
    prefix,  // exact from the first byte; a 0 in `mask` means any byte
    mp4,
};

// Where `mask` has a 0, `pattern` must have a 0 too, since the masked byte is compared with it. A
// mask that is not empty must be at least as long as its pattern.
struct Row {
    Match match;
    std::string_view pattern;
    std::string_view mask;  // empty: every byte must equal
    std::string_view type;
};

constexpr std::string_view kHtml = "text/html; charset=utf-8";
// Bytes 4 to 7 may be anything. The 14 bytes fit the longest pattern using this mask; 12-byte
// patterns take a shortened view. The sv suffix matters for literals with zero bytes, because a
// view made from a plain pointer would end at the first one.
constexpr std::string_view kAnyFour = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv;
// Only the two bytes after the first 34 count, so the data must have at least 36.
constexpr std::string_view kAnyThirtyFour =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv;
constexpr std::string_view kAnyThirtyFourLP =
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv;
// Byte order marks need at least 4 bytes of data: the last bytes of these masks are 0.
constexpr std::string_view kTwoOfFour = "\xFF\xFF\x00\x00"sv;
constexpr std::string_view kThreeOfFour = "\xFF\xFF\xFF\x00"sv;

// Tried in this order; the first match wins.
constexpr Row kRows[] = {
    {Match::html, "<!DOCTYPE HTML", {}, kHtml},
    {Match::html, "<HTML", {}, kHtml},
    {Match::html, "<HEAD", {}, kHtml},
    {Match::html, "<SCRIPT", {}, kHtml},
    {Match::html, "<IFRAME", {}, kHtml},
    {Match::html, "<H1", {}, kHtml},
    {Match::html, "<DIV", {}, kHtml},
    {Match::html, "<FONT", {}, kHtml},
    {Match::html, "<TABLE", {}, kHtml},
    {Match::html, "<A", {}, kHtml},
    {Match::html, "<STYLE", {}, kHtml},
    {Match::html, "<TITLE", {}, kHtml},
    {Match::html, "<B", {}, kHtml},
    {Match::html, "<BODY", {}, kHtml},
    {Match::html, "<BR", {}, kHtml},
    {Match::html, "<P", {}, kHtml},
    {Match::html, "<!--", {}, kHtml},
    {Match::xml, "<?xml", {}, "text/xml; charset=utf-8"},
    {Match::prefix, "%PDF-", {}, "application/pdf"},
    {Match::prefix, "%!PS-Adobe-", {}, "application/postscript"},
    {Match::prefix, "\xFE\xFF\x00\x00"sv, kTwoOfFour, "text/plain; charset=utf-16be"},
    {Match::prefix, "\xFF\xFE\x00\x00"sv, kTwoOfFour, "text/plain; charset=utf-16le"},
    {Match::prefix, "\xEF\xBB\xBF\x00"sv, kThreeOfFour, "text/plain; charset=utf-8"},
    {Match::prefix, "\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {Match::prefix, "\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {Match::prefix, "BM", {}, "image/bmp"},
    {Match::prefix, "GIF87a", {}, "image/gif"},
    {Match::prefix, "GIF89a", {}, "image/gif"},
    {Match::prefix, "RIFF\x00\x00\x00\x00WEBPVP"sv, kAnyFour, "image/webp"},
    {Match::prefix, "\x89PNG\x0D\x0A\x1A\x0A", {}, "image/png"},
    {Match::prefix, "\xFF\xD8\xFF", {}, "image/jpeg"},
    {Match::prefix, ".snd", {}, "audio/basic"},
    {Match::prefix, "FORM\x00\x00\x00\x00" "AIFF"sv, kAnyFour.substr(0, 12), "audio/aiff"},
    {Match::prefix, "ID3", {}, "audio/mpeg"},
    {Match::prefix, "OggS\x00"sv, {}, "application/ogg"},
    {Match::prefix, "MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {Match::prefix, "RIFF\x00\x00\x00\x00" "AVI "sv, kAnyFour.substr(0, 12), "video/avi"},
    {Match::prefix, "RIFF\x00\x00\x00\x00WAVE"sv, kAnyFour.substr(0, 12), "audio/wave"},
    {Match::mp4, {}, {}, "video/mp4"},
    {Match::prefix, "\x1A\x45\xDF\xA3", {}, "video/webm"},
    {Match::prefix, kAnyThirtyFourLP, kAnyThirtyFour, "application/vnd.ms-fontobject"},
    {Match::prefix, "\x00\x01\x00\x00"sv, {}, "font/ttf"},
    {Match::prefix, "OTTO", {}, "font/otf"},
    {Match::prefix, "ttcf", {}, "font/collection"},
    {Match::prefix, "wOFF", {}, "font/woff"},
    {Match::prefix, "wOF2", {}, "font/woff2"},
    {Match::prefix, "\x1F\x8B\x08", {}, "application/x-gzip"},
    {Match::prefix, "PK\x03\x04", {}, "application/zip"},
    {Match::prefix, "Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {Match::prefix, "Rar!\x1A\x07\x01\x00"sv, {}, "application/x-rar-compressed"},
    {Match::prefix, "\x00" "asm"sv, {}, "application/wasm"},
};

// The vertical tab, 0x0B, is not in this set; it counts as a binary byte instead.
bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

std::string_view skipWhitespace(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size() && isWhitespace(data[i])) ++i;
    // Data of nothing but whitespace gives an empty view, which no html or xml row matches.
    return data.substr(i);
}

// The bytes that make a body binary: 00-08, 0B, 0E-1A, 1C-1F.
constexpr std::array<bool, 256> makeBinaryBytes() {
    std::array<bool, 256> binary{};
    for (int c = 0; c < 0x20; ++c) binary[static_cast<std::size_t>(c)] = true;
    for (int c : {0x09, 0x0A, 0x0C, 0x0D, 0x1B}) binary[static_cast<std::size_t>(c)] = false;
    return binary;
}

constexpr std::array<bool, 256> kBinaryBytes = makeBinaryBytes();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. They are
// not binary, so UTF-8 text passes as text.
bool isBinaryByte(char c) { return kBinaryBytes[static_cast<unsigned char>(c)]; }

bool matchesPrefix(std::string_view data, std::string_view pattern, std::string_view mask) {
    if (data.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // For "RIFF", any four bytes and "WAVE", the mask turns the middle four into 0, equal to
        // the zeros in the pattern, and leaves the rest unchanged.
        const char b = mask.empty() ? data[i] : static_cast<char>(data[i] & mask[i]);
        if (b != pattern[i]) return false;
    }
    return true;
}

// The pattern's letters are upper case; the data's may be either.
bool matchesHtml(std::string_view data, std::string_view pattern) {
    // One byte more than the pattern is needed to see how the tag ends, so data that stops right
    // after "<html" does not match.
    if (data.size() < pattern.size() + 1) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char b = data[i];
        // Case is folded only where the pattern has a letter: 'h' (104) becomes 'H' (72), while
        // signs must match exactly.
        if (pattern[i] >= 'A' && pattern[i] <= 'Z' && b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (b != pattern[i]) return false;
    }
    // This byte keeps short tags from matching longer ones: for "<body>" the "<B" row finds an 'o'
    // here and fails, and the "<BODY" row matches later.
    const char end = data[pattern.size()];
    return end == ' ' || end == '>';
}

std::uint32_t bigEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    // The caller makes sure of four bytes. Bytes 00 00 00 18 give 24; without the unsigned cast a
    // high byte could spread its sign over the whole value.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// An "ftyp" box whose major or a compatible brand begins with "mp4".
bool matchesMp4(std::string_view data) {
    if (data.size() < 12) return false;
    const std::uint32_t boxSize = bigEndian32(data);
    // The whole box must lie within the data, which the caller has cut to 512 bytes, so a larger
    // box does not match however long the body is. A size of 0 passes, and then the major brand
    // alone decides.
    if (data.size() < boxSize || boxSize % 4 != 0) return false;
    if (data.substr(4, 4) != "ftyp") return false;
    if (data.substr(8, 3) == "mp4") return true;
    // Bytes 12 to 15 hold the major brand's version, not a brand.
    for (std::size_t offset = 16; offset < boxSize; offset += 4) {
        if (data.substr(offset, 3) == "mp4") return true;
    }
    return false;
}

bool matches(const Row& row, std::string_view data, std::string_view afterWhitespace) {
    switch (row.match) {
        case Match::html:
            return matchesHtml(afterWhitespace, row.pattern);
        case Match::xml:
            return matchesPrefix(afterWhitespace, row.pattern, {});
        case Match::prefix:
            return matchesPrefix(data, row.pattern, row.mask);
        case Match::mp4:
            return matchesMp4(data);
    }
    return false;
}

}  // namespace

std::string_view sniffContentType(std::string_view data) {
    // substr() stops at the end of shorter data, so a body below the limit is taken whole.
    data = data.substr(0, kSniffBytes);
    const std::string_view afterWhitespace = skipWhitespace(data);
    for (const Row& row : kRows) {
        if (matches(row, data, afterWhitespace)) return row.type;
    }
    // Whitespace is never binary, so skipping it changes nothing in the result. Empty data passes
    // through the loop untouched and is reported as plain text.
    for (char c : afterWhitespace) {
        if (isBinaryByte(c)) return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

}  // namespace defview

/*
 * Checks UTF-8 decoding, length measuring and encoding against one shared table. Decoding and
 * measuring must agree on every row, including the malformed ones, where the length is 0. The
 * encoding test goes the other way and uses just the well-formed rows, turning the code point back
 * into the same bytes.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace defview {
namespace {

struct Utf8Case {
    const char* why;
    std::string text;
    std::size_t length;  // 0: no well-formed character starts the text
    char32_t point;
};

// The rows sit on both sides of each boundary: E0 A0 80 is U+0800, the first character that needs
// three bytes, while E0 9F BF would spell U+07FF in three bytes and is refused as overlong.
const std::vector<Utf8Case> kCases = {
    {"empty", "", 0, 0},
    {"NUL", std::string(1, '\0'), 1, 0},
    {"ASCII letter", "a", 1, 'a'},
    {"last one-byte", "\x7F", 1, 0x7F},
    {"first two-byte", "\xC2\x80", 2, 0x80},
    {"e acute", "\xC3\xA9", 2, 0xE9},
    {"last two-byte", "\xDF\xBF", 2, 0x7FF},
    {"first three-byte", "\xE0\xA0\x80", 3, 0x800},
    {"below the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"above the surrogates", "\xEE\x80\x80", 3, 0xE000},
    {"last three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"first four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
    {"emoji", "\xF0\x9F\x98\x80", 4, 0x1F600},
    {"largest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"stray continuation", "\x80", 0, 0},
    {"last continuation", "\xBF", 0, 0},
    {"overlong NUL", "\xC0\x80", 0, 0},
    {"overlong two-byte", "\xC1\xBF", 0, 0},
    {"overlong three-byte", "\xE0\x9F\xBF", 0, 0},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
    {"first surrogate", "\xED\xA0\x80", 0, 0},
    {"last surrogate", "\xED\xBF\xBF", 0, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
    {"lead F5", "\xF5\x80\x80\x80", 0, 0},
    {"lead FF", "\xFF", 0, 0},
    {"two-byte cut off", "\xC2", 0, 0},
    {"three-byte cut off", "\xE1\x80", 0, 0},
    {"four-byte cut off", "\xF1\x80\x80", 0, 0},
    {"second byte no continuation", "\xC2" "a", 0, 0},
    {"second byte a lead", "\xC2\xC2\x80", 0, 0},
    {"third byte no continuation", "\xE1\x80" "a", 0, 0},
    {"fourth byte no continuation", "\xF0\x90\x80" "a", 0, 0},
};

TEST(Utf8, DecodesTheCharacterAtTheStart) {
    // Larger than the last code point 0x10FFFF, so no decoded character can be mistaken for it.
    constexpr char32_t kUntouched = 0xFFFFFFFF;
    for (const Utf8Case& c : kCases) {
        SCOPED_TRACE(c.why);
        char32_t point = kUntouched;
        EXPECT_EQ(decodeUtf8(c.text, point), c.length);
        // A failed decode must leave the caller's variable as it was.
        EXPECT_EQ(point, c.length == 0 ? kUntouched : c.point);
        EXPECT_EQ(wellFormedUtf8Length(c.text), c.length);
        // Malformed rows stop here, since added bytes could complete them: C2 followed by 80 is a
        // well-formed character.
        if (c.length == 0) continue;
        // Only the first character counts, whatever follows it.
        EXPECT_EQ(decodeUtf8(c.text + "\xC3\xA9z", point), c.length);
        // A stray continuation byte after a complete character must not make it longer or invalid.
        EXPECT_EQ(decodeUtf8(c.text + "\x80", point), c.length);
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    for (const Utf8Case& c : kCases) {
        // These rows have no code point to encode; their 0 is only a filler.
        if (c.length == 0) continue;
        SCOPED_TRACE(c.why);
        std::string encoded = "<";
        appendUtf8(encoded, c.point);
        EXPECT_EQ(encoded, "<" + c.text);
    }
}

}  // namespace
}  // namespace defview

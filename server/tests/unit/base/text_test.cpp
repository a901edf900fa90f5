// The small text helpers of the base: UTF-8, lower case, hex and trimming.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/lower_case.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace defview {
namespace {

struct Utf8Case {
    std::string text;
    std::size_t length;
};

TEST(Utf8, WellFormedLengthOfTheCharacterAtTheStart) {
    const std::vector<Utf8Case> cases = {
        {"", 0},           {"a", 1},           {std::string(1, '\0'), 1}, {"\x7F", 1},
        {"\x80", 0},       {"\xBF", 0},        {"\xC0\x80", 0},           {"\xC1\xBF", 0},
        {"\xC2\x80", 2},   {"\xDF\xBF", 2},    {"\xC2", 0},               {"\xC2" "a", 0},
        {"\xE0\x9F\xBF", 0}, {"\xE0\xA0\x80", 3}, {"\xED\x9F\xBF", 3},    {"\xED\xA0\x80", 0},
        {"\xEF\xBF\xBF", 3}, {"\xE1\x80", 0},  {"\xF0\x8F\xBF\xBF", 0},   {"\xF0\x90\x80\x80", 4},
        {"\xF4\x8F\xBF\xBF", 4}, {"\xF4\x90\x80\x80", 0}, {"\xF5\x80\x80\x80", 0}, {"\xFF", 0},
        {"\xF1\x80\x80", 0},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(wellFormedUtf8Length(c.text), c.length);
    }
}

TEST(Utf8, DecodesAndEncodesEveryLength) {
    const std::vector<std::pair<std::string, char32_t>> cases = {
        {"A", U'A'}, {"\xC3\xA9", U'\u00E9'}, {"\xE2\x82\xAC", U'\u20AC'}, {"\xF0\x9F\x98\x80", U'\U0001F600'},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
    };
    for (const auto& [bytes, point] : cases) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        char32_t decoded = 0;
        EXPECT_EQ(decodeUtf8(bytes + "tail", decoded), bytes.size());
        EXPECT_EQ(decoded, point);
        std::string encoded;
        appendUtf8(encoded, point);
        EXPECT_EQ(encoded, bytes);
    }
}

TEST(LowerCase, AsciiAndUnicodeLetters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".JSON", ".json"},
        {".MixEd", ".mixed"},
        {".\xC3\x89T\xC3\x89", ".\xC3\xA9t\xC3\xA9"},  // ÉTÉ
        {".\xCE\xA3\xCE\x9F", ".\xCF\x83\xCE\xBF"},    // ΣΟ
        {".\xD0\x96\xD0\x81", ".\xD0\xB6\xD1\x91"},    // ЖЁ
        {".\xFFX\xC3", ".\xFFx\xC3"},                  // not UTF-8: bytes kept, ASCII lowered
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(lowerCase(input), expected);
    }
}

TEST(Text, HexDigitsBothWays) {
    std::string out;
    appendHex(out, 0x0A, 2);
    appendHex(out, 0xBEEF, 4, HexCase::upper);
    appendPercentByte(out, 0xC3, HexCase::upper);
    appendPercentByte(out, 0xC3, HexCase::lower);
    EXPECT_EQ(out, "0aBEEF%C3%c3");
    const std::vector<std::pair<char, int>> digits = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {' ', -1}};
    for (const auto& [c, value] : digits) EXPECT_EQ(hexValue(c), value) << c;
}

TEST(Text, TrimAndDecimals) {
    EXPECT_EQ(trimBlanks(" \t a b \t"), "a b");
    EXPECT_EQ(trimBlanks("\r a \n"), "\r a \n");
    EXPECT_EQ(trimIf("\r\n a \v", isAsciiSpace), "a");
    std::string out;
    appendDecimal(out, -9223372036854775807 - 1);
    appendDecimal(out, 0);
    EXPECT_EQ(out, "-92233720368547758080");
}

}  // namespace
}  // namespace defview

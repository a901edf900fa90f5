// The small text helpers of the base: hex, decimals and trimming.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace defview {
namespace {

TEST(Text, HexDigitsBothWays) {
    std::string out;
    // The last number is the count of digits, so 0x0A keeps its leading zero and is written as 0a.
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
    // Only spaces and tabs count as blanks here, so the line ends stay and shield the spaces
    // inside them.
    EXPECT_EQ(trimBlanks("\r a \n"), "\r a \n");
    EXPECT_EQ(trimIf("\r\n a \v", isAsciiSpace), "a");
    std::string out;
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
    appendDecimal(out, -9223372036854775807 - 1);
    appendDecimal(out, 0);
    EXPECT_EQ(out, "-92233720368547758080");
}

}  // namespace
}  // namespace defview

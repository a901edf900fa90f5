/*
 * Appends numbers to a caller's string as hexadecimal or decimal text, and reads single
 * hexadecimal digits, independent of the locale.
 */
#include "base/text.hpp"

#include <charconv>

namespace defview {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendHex(std::string& out, std::uint64_t value, int digits, HexCase letters) {
    const char* alphabet = letters == HexCase::lower ? "0123456789abcdef" : "0123456789ABCDEF";
    // Highest digit first: two digits of 0x1F take shifts 4 and 0, giving "1f". `digits` must not
    // exceed 16, the width of the value.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(alphabet[(value >> shift) & 15u]);
}

void appendPercentByte(std::string& out, unsigned char byte, HexCase letters) {
    out.push_back('%');
    appendHex(out, byte, 2, letters);
}

void appendDecimal(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

}  // namespace defview

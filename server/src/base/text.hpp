#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace defview {

// ---- hexadecimal ----

enum class HexCase { lower, upper };

// The value of one hexadecimal digit of either case, -1 for any other byte.
int hexValue(char c);

// The low `digits` hexadecimal digits of `value`, leading zeros kept.
void appendHex(std::string& out, std::uint64_t value, int digits, HexCase letters = HexCase::lower);

// "%" and the byte as two hexadecimal digits.
void appendPercentByte(std::string& out, unsigned char byte, HexCase letters);

// ---- decimals ----

// The value in decimal, '-' in front of a negative one.
void appendDecimal(std::string& out, std::int64_t value);

// ---- blanks and trimming ----

// Space and tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The six bytes of the C locale's isspace: space, tab, LF, VT, FF, CR.
inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `text` without the bytes that `isSpace` accepts at either end.
template <typename IsSpace>
std::string_view trimIf(std::string_view text, IsSpace isSpace) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Without spaces and tabs at either end.
inline std::string_view trimBlanks(std::string_view text) { return trimIf(text, isBlank); }

// ---- letter case ----

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A-Z as a-z; every other byte stays.
std::string asciiLower(std::string_view text);

// ---- room ----

// Lets go of the room of a text kept for reuse when one large use grew it past `bytes` (the text
// is then empty), so that what is kept between uses stays bounded.
inline void letGoOfRoomOver(std::string& text, std::size_t bytes) {
    if (text.capacity() > bytes) std::string().swap(text);
}

}  // namespace defview

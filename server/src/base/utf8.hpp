#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace defview {

// Decodes the UTF-8 character at the start of `text` into `point` and returns its length; 0 when
// no well-formed character starts there (an empty text, a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, a cut-off sequence), and `point` is then unchanged.
std::size_t decodeUtf8(std::string_view text, char32_t& point);

// The length decodeUtf8 would give, without the code point.
std::size_t wellFormedUtf8Length(std::string_view text);

// Appends a code point of at most U+10FFFF as UTF-8.
void appendUtf8(std::string& out, char32_t point);

}  // namespace defview

#pragma once

#include <string>
#include <string_view>

namespace defview {

// Appends `text` as a JSON string, quotation marks included. Escaped are the quotation mark,
// backslash, control bytes (\n \r \t, \u00xx for the rest), < > & (so the text is safe inside
// HTML), U+2028 and U+2029 (line breaks in script), and each byte where no well-formed UTF-8
// character starts (\ufffd). Everything else, '/' and 0x7F included, is copied unchanged.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace defview

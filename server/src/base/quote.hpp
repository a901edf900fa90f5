#pragma once

#include <string>
#include <string_view>

namespace defview {

// A text in double quotes as the command-line errors show it: a backslash before '"' and '\',
// control characters, non-printable characters and bytes that are not valid UTF-8 as backslash
// escapes (\n, \t, \x01, \u00a0, ...). Everything else stays as it is.
std::string quoteText(std::string_view text);

}  // namespace defview

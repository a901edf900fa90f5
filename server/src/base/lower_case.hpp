#pragma once

#include <string>
#include <string_view>

namespace defview {

// Lower case: A-Z for ASCII text, the Unicode case mapping for UTF-8 text holding other bytes.
// A byte that starts no well-formed UTF-8 character stays as it is (A-Z still lowered).
std::string lowerCase(std::string_view text);

}  // namespace defview

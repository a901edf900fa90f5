#pragma once

#include <string_view>

namespace defview {

// The content type guessed from the first bytes of a body (at most 512 are looked at).
std::string_view sniffContentType(std::string_view data);

}  // namespace defview

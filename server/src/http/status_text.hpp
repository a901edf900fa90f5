#pragma once

#include <string_view>

namespace defview {

// The reason phrase of the IANA status code registry; "" for unregistered codes.
std::string_view statusText(int code);

}  // namespace defview

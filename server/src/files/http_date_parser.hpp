#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace defview {

// Seconds since the Unix epoch (UTC) of an HTTP date in any of its three forms, tried in order:
// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
// Nothing when no form parses the whole value.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace defview

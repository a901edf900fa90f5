#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace defview {

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT" (always 29 bytes).
std::string formatHttpDate(std::time_t secondsSinceEpoch);

// The current time as IMF-fixdate, formatted at most once per second per thread.
std::string_view currentHttpDate();

}  // namespace defview

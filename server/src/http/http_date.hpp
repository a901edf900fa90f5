#pragma once

// HTTP dates both ways: written as IMF-fixdate, read in any of their three forms.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace defview {

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT" (always 29 bytes).
std::string formatHttpDate(std::time_t secondsSinceEpoch);

// The same in a text of fixed size, for a header written at once: nothing to allocate.
struct HttpDateText {
    char bytes[29];
    std::string_view view() const { return {bytes, sizeof bytes}; }
};
HttpDateText httpDateText(std::time_t secondsSinceEpoch);

// The current time as IMF-fixdate, formatted at most once per second by whoever keeps this (each
// serving thread keeps one in its context).
class DateOfTheSecond {
public:
    HttpDateText now();

private:
    std::time_t second_ = -1;
    HttpDateText text_{};
};

// Seconds since the Unix epoch (UTC) of an HTTP date in any of its three forms, tried in order:
// "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994".
// Nothing when no form parses the whole value.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

}  // namespace defview

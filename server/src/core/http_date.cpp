/*
 * Formats times as fixed-width HTTP dates in UTC. currentHttpDate() keeps one text per thread and
 * calls formatHttpDate() again only when the second changes, so threads share no state and need no
 * lock.
 */
#include "core/http_date.hpp"

#include <chrono>

namespace defview {

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void putTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string formatHttpDate(std::time_t secondsSinceEpoch) {
    std::tm parts{};
    gmtime_r(&secondsSinceEpoch, &parts);
    // The fields are overwritten in place, so each offset below depends on this exact layout.
    std::string out = "Ddd, 00 Mmm 0000 00:00:00 GMT";
    out.replace(0, 3, kDayNames[parts.tm_wday]);
    putTwoDigits(&out[5], parts.tm_mday);
    out.replace(8, 3, kMonthNames[parts.tm_mon]);
    int year = parts.tm_year + 1900;
    // Only four digits fit: 1994 is written as 19 and 94, and a year outside the range becomes
    // 0000.
    if (year < 0 || year > 9999) year = 0;
    putTwoDigits(&out[12], year / 100);
    putTwoDigits(&out[14], year % 100);
    putTwoDigits(&out[17], parts.tm_hour);
    putTwoDigits(&out[20], parts.tm_min);
    putTwoDigits(&out[23], parts.tm_sec);
    return out;
}

std::string_view currentHttpDate() {
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedText;
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (now != cachedSecond) {
        cachedSecond = now;
        cachedText = formatHttpDate(now);
    }
    // The view points into this thread's cache, so copy it if it must outlive a later call.
    return cachedText;
}

}  // namespace defview

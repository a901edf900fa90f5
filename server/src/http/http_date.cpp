/*
 * Converts between HTTP date text and seconds since the Unix epoch. On the reading side each of
 * the three form parsers checks length and fixed separators first, fills a DateParts from fixed
 * offsets, and leaves range and calendar checks to toEpochSeconds. On the writing side the fields
 * from gmtime_r are stamped into a fixed 29-byte pattern. DateOfTheSecond keeps the last text it
 * made and the second it belongs to, with no locking, so one object must not be shared between
 * threads.
 */
#include "http/http_date.hpp"

#include <array>
#include <chrono>

namespace defview {

namespace {

// Sunday comes first because httpDateText indexes this table with tm_wday, where Sunday is 0;
// kMonths likewise follows tm_mon, where January is 0.
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Two-digit years of the obsolete form: 69-99 are 19xx, 00-68 are 20xx.
constexpr int kTwoDigitYearPivot = 69;

// Raw fields as read, possibly out of range until toEpochSeconds has accepted them; the year is
// the full one, such as 1994.
struct DateParts {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& names) {
    for (std::string_view name : names) {
        if (word == name) return true;
    }
    return false;
}

// Month number 1..12 of a three-letter name, 0 when it is none.
int monthNumber(std::string_view name) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (name == kMonths[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Exactly `text.size()` decimal digits.
bool digits(std::string_view text, int& value) {
    // An empty text would otherwise pass as 0. On failure `value` may hold the digits read so far,
    // so callers drop the parts. They pass four digits at most, which keeps the int from
    // overflowing.
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "hh:mm:ss" at the start of `text`.
bool clock(std::string_view text, DateParts& parts) {
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && digits(text.substr(0, 2), parts.hour) &&
           digits(text.substr(3, 2), parts.minute) && digits(text.substr(6, 2), parts.second);
}

// The weekday name is not compared with the date: a wrong but well-spelled day still parses.
std::optional<std::int64_t> toEpochSeconds(const DateParts& parts) {
    using namespace std::chrono;
    // Month 0, which monthNumber gives for an unknown name, is refused here, so the parsers need
    // no check of their own.
    if (parts.month < 1 || parts.month > 12 || parts.day < 1) return std::nullopt;
    if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) return std::nullopt;
    year_month_day date{year{parts.year}, month{static_cast<unsigned>(parts.month)},
                        day{static_cast<unsigned>(parts.day)}};
    // Catches days the month does not have, such as 31 Apr, or 29 Feb outside a leap year.
    if (!date.ok()) return std::nullopt;
    std::int64_t days = sys_days{date}.time_since_epoch().count();
    // For 06 Nov 1994 08:49:37: 9075 days * 86400 = 784080000, plus 28800 + 2940 + 37, gives
    // 784111777. Dates before 1970 come out negative.
    return days * 86400 + parts.hour * 3600 + parts.minute * 60 + parts.second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> parseImfFixdate(std::string_view s) {
    DateParts parts;
    // The size test must stay first: it makes every fixed index and substr below valid.
    if (s.size() != 29 || !isOneOf(s.substr(0, 3), kShortDays) || s.substr(3, 2) != ", " || s[7] != ' ' ||
        s[11] != ' ' || s[16] != ' ' || s.substr(25) != " GMT") {
        return std::nullopt;
    }
    parts.month = monthNumber(s.substr(8, 3));
    if (!digits(s.substr(5, 2), parts.day) || !digits(s.substr(12, 4), parts.year) ||
        !clock(s.substr(17, 8), parts)) {
        return std::nullopt;
    }
    return toEpochSeconds(parts);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<std::int64_t> parseRfc850(std::string_view s) {
    // The long day names differ in length, so the fixed offsets count from the comma rather than
    // from the start of the text.
    std::size_t comma = s.find(',');
    if (comma == std::string_view::npos || !isOneOf(s.substr(0, comma), kLongDays)) return std::nullopt;
    std::string_view rest = s.substr(comma + 1);
    DateParts parts;
    if (rest.size() != 23 || rest[0] != ' ' || rest[3] != '-' || rest[7] != '-' || rest[10] != ' ' ||
        rest.substr(19) != " GMT") {
        return std::nullopt;
    }
    parts.month = monthNumber(rest.substr(4, 3));
    int shortYear = 0;
    if (!digits(rest.substr(1, 2), parts.day) || !digits(rest.substr(8, 2), shortYear) ||
        !clock(rest.substr(11, 8), parts)) {
        return std::nullopt;
    }
    parts.year = shortYear >= kTwoDigitYearPivot ? 1900 + shortYear : 2000 + shortYear;
    return toEpochSeconds(parts);
}

// "Sun Nov  6 08:49:37 1994", the day padded with a space or written with two digits.
std::optional<std::int64_t> parseAsctime(std::string_view s) {
    DateParts parts;
    if (s.size() != 24 || !isOneOf(s.substr(0, 3), kShortDays) || s[3] != ' ' || s[7] != ' ' || s[10] != ' ' ||
        s[19] != ' ') {
        return std::nullopt;
    }
    parts.month = monthNumber(s.substr(4, 3));
    // With a padded day only the second byte is read, since digits() refuses a space: " 6" is read
    // as "6", while "16" is read whole.
    std::string_view day = s[8] == ' ' ? s.substr(9, 1) : s.substr(8, 2);
    if (!digits(day, parts.day) || !clock(s.substr(11, 8), parts) || !digits(s.substr(20, 4), parts.year)) {
        return std::nullopt;
    }
    return toEpochSeconds(parts);
}
// `value` must lie in 0..99, or the bytes written are not digits. No terminator is added.
void putTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

HttpDateText httpDateText(std::time_t secondsSinceEpoch) {
    std::tm parts{};
    gmtime_r(&secondsSinceEpoch, &parts);
    constexpr std::string_view kPattern = "Ddd, 00 Mmm 0000 00:00:00 GMT";
    HttpDateText text;
    static_assert(sizeof text.bytes == kPattern.size());
    char* out = text.bytes;
    // Lays down the comma, spaces, colons and "GMT"; the writes below replace only the letters and
    // zeros at their fixed offsets.
    kPattern.copy(out, kPattern.size());
    kShortDays[static_cast<std::size_t>(parts.tm_wday)].copy(out, 3);
    putTwoDigits(&out[5], parts.tm_mday);
    kMonths[static_cast<std::size_t>(parts.tm_mon)].copy(&out[8], 3);
    int year = parts.tm_year + 1900;
    // The pattern has room for four digits, so a year outside them is written as 0000. This also
    // keeps both halves within what putTwoDigits takes: 1994 is split into 19 and 94.
    if (year < 0 || year > 9999) year = 0;
    putTwoDigits(&out[12], year / 100);
    putTwoDigits(&out[14], year % 100);
    putTwoDigits(&out[17], parts.tm_hour);
    putTwoDigits(&out[20], parts.tm_min);
    putTwoDigits(&out[23], parts.tm_sec);
    return text;
}

std::string formatHttpDate(std::time_t secondsSinceEpoch) { return std::string(httpDateText(secondsSinceEpoch).view()); }

HttpDateText DateOfTheSecond::now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Testing for a different second, not a later one, also renews the text after the clock is set
    // back.
    if (now != second_) {
        second_ = now;
        text_ = httpDateText(now);
    }
    return text_;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // The test is for presence, not for the number, so a date at the epoch itself (0) counts as
    // parsed.
    if (auto seconds = parseImfFixdate(text)) return seconds;
    if (auto seconds = parseRfc850(text)) return seconds;
    return parseAsctime(text);
}

}  // namespace defview

/*
 * Pins down how HTTP dates turn into seconds since 1970 and back. One table feeds the parser the
 * three date forms along with near misses, which must come back empty; the other writes a time and
 * parses the expected text again, so writer and parser must agree. Times are signed, so a date
 * before 1970 is a valid result and not an error.
 */
#include "http/http_date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace defview {
namespace {

// Shared by rows in all three forms, which must give the same second.
constexpr std::int64_t kNov6 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

struct DateCase {
    std::string text;
    // Empty means refused; 0 and -1 can't stand for that, since both are real times here: the
    // epoch and the second before it.
    std::optional<std::int64_t> seconds;
};

// In the first two forms the short day name goes with spaces and the full one with hyphens, and
// only asctime may pad the day with a blank. Calendar rules apply too: 29 Feb passes in 2000, a
// leap year, and fails in 1900, which isn't one.
TEST(HttpDate, ParsesTheThreeFormsAndRefusesTheRest) {
    const DateCase cases[] = {
        // IMF-fixdate
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        // the day name is not checked against the date
        {"Mon, 06 Nov 1994 08:49:37 GMT", kNov6},
        // RFC 850, two-digit years: 69-99 are 19xx, 00-68 are 20xx
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Wednesday, 31-Dec-69 23:59:59 GMT", -1},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
        {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
        {"Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},
        // asctime, day space-padded or two digits
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"Sun Nov 06 08:49:37 1994", kNov6},
        {"Thu Nov 17 08:49:37 1994", kNov6 + 11 * 86400},
        // refused
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Now 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Thu, 29 Feb 1900 08:49:37 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:3x GMT", std::nullopt},
        {"Sun, 06 Nov +994 08:49:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sundae, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunday, 6-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"784111777", std::nullopt},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseHttpDate(c.text), c.seconds);
    }
}

TEST(HttpDate, WritesImfFixdateThatReadsBack) {
    struct Case {
        // The last row needs more than 32 bits, so this table only compiles where time_t is wider.
        std::time_t seconds;
        std::string text;
    };
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {kNov6, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatHttpDate(c.seconds), c.text);
        EXPECT_EQ(parseHttpDate(c.text), std::optional<std::int64_t>(c.seconds)) << c.text;
    }
}

}  // namespace
}  // namespace defview

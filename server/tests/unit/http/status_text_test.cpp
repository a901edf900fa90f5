/*
 * Checks that statusText gives the expected reason phrase for a sample of registered status codes
 * and an empty text for other numbers, including zero, negative ones and those above three digits.
 */
#include "http/status_text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace defview {
namespace {

TEST(StatusText, RegisteredReasonsAndNoneForOthers) {
    struct Case {
        int code;
        std::string_view reason;
    };
    // 199 and 599 lie inside the usual range, so a range check alone would not do.
    const Case cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {304, "Not Modified"},
        {308, "Permanent Redirect"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {413, "Content Too Large"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {511, "Network Authentication Required"},
        // unregistered: no reason
        {0, ""},
        {-404, ""},
        {199, ""},
        {306, ""},
        {419, ""},
        {599, ""},
        {1000, ""},
    };
    // The code is added to the message because a wrong reason alone would not tell which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(statusText(c.code), c.reason) << c.code;
}

}  // namespace
}  // namespace defview

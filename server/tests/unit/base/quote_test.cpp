#include "base/quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace defview {
namespace {

struct QuoteCase {
    std::string_view input;
    std::string_view quoted;
};

TEST(QuoteText, EscapesWhatIsNotPrintable) {
    const std::vector<QuoteCase> cases = {
        {"", R"("")"},
        {"yes", R"("yes")"},
        {"a b", R"("a b")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"'", R"("'")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string_view("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                    // an encoded U+FFFD is a printable rune
        {"\xff", R"("\xff")"},                                    // never valid in UTF-8
        {"a\xc3", R"("a\xc3")"},                                  // cut short at the end
        {"\xc3(", R"("\xc3(")"},                                  // bad continuation byte
        {"\xc0\xaf", R"("\xc0\xaf")"},                            // overlong "/"
        {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},                    // overlong, three bytes
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                    // a surrogate
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},            // above U+10FFFF
        {"\xc2\x85", R"("\u0085")"},                              // C1 control
        {"\xc2\xa0", R"("\u00a0")"},                              // no-break space
        {"\xc2\xad", R"("\u00ad")"},                              // soft hyphen
        {"\xe2\x80\xa8", R"("\u2028")"},                          // line separator
        {"\xe2\x80\x8b", R"("\u200b")"},                          // zero width space
        {"\xef\xbb\xbf", R"("\ufeff")"},                          // byte order mark
        {"\xee\x80\x80", R"("\ue000")"},                          // private use
        {"\xef\xbf\xbf", R"("\uffff")"},                          // noncharacter
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},                  // supplementary private use
        {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                  // language tag
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(quoteText(c.input), c.quoted);
    }
}

}  // namespace
}  // namespace defview

/*
 * Tests readDocumentTitle(), which checks a whole JSON document and extracts only its top-level
 * title. Two tables drive most of the work: ReadsTitle lists accepted documents with the kind and
 * text expected, and RefusesDocument lists rejected ones with the exact reason and byte offset.
 * Separate tests build documents too large or too regular for a table, to probe the nesting limit
 * and the scanning of strings. Reasons and offsets are compared exactly, so a change to either in
 * the reader needs a change here.
 */
#include "api/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace defview {
namespace {

// U+FFFD, the replacement character, in UTF-8: what the reader puts in a title for a lone
// surrogate or an ill-formed byte.
const std::string kFffd = "\xEF\xBF\xBD";

// A test name from the row's index and the letters and digits of its document, so that a
// failing row says which document it read: "3_title_A_title_B".
template <typename Case>
std::string documentName(const testing::TestParamInfo<Case>& info) {
    // The index comes first for two reasons: it keeps names unique when documents differ only in
    // punctuation, and it ends the trimming loop below, since the last character left is then a
    // digit. An empty document at index 0 is named just "0".
    std::string name = std::to_string(info.index);
    for (char c : info.param.document) {
        if (name.size() >= 40) break;
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit) {
            name.push_back(c);
        } else if (name.back() != '_') {
            // A run of other characters gives a single underscore, so the opening brace and quote
            // of a document add one, not two.
            name.push_back('_');
        }
    }
    while (name.back() == '_') name.pop_back();
    return name;
}

// For the kinds other and absent the expected title is empty, so the reader must not leave behind
// the text of an earlier title that a later member replaced.
struct TitleCase {
    std::string document;
    TitleKind kind;
    std::string title;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It shows the document as an escaped string in place of a dump of the object's bytes.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << testing::PrintToString(c.document); }

class ReadsTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ReadsTitle, AcceptsDocumentAndKeepsTopLevelTitle) {
    const TitleCase& c = GetParam();
    const TitleReadResult result = readDocumentTitle(c.document);
    ASSERT_TRUE(result.ok()) << result.error().reason << " at " << result.error().offset;
    EXPECT_EQ(result.value().kind, c.kind);
    EXPECT_EQ(result.value().text, c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReadsTitle,
    testing::Values(
        TitleCase{R"({"title":"A"})", TitleKind::text, "A"},
        TitleCase{" \t\r\n{ \"title\" : \"A\" } \n\t\r ", TitleKind::text, "A"},
        TitleCase{R"({"title":""})", TitleKind::text, ""},
        // The last occurrence of a member decides, whatever its type.
        TitleCase{R"({"title":"A","title":"B"})", TitleKind::text, "B"},
        TitleCase{R"({"title":"A","title":1})", TitleKind::other, ""},
        TitleCase{R"({"title":1,"title":"A"})", TitleKind::text, "A"},
        TitleCase{R"({"title":null})", TitleKind::other, ""},
        TitleCase{R"({"title":true})", TitleKind::other, ""},
        TitleCase{R"({"title":[]})", TitleKind::other, ""},
        TitleCase{R"({"title":{"title":"inner"}})", TitleKind::other, ""},
        TitleCase{R"({})", TitleKind::absent, ""},
        TitleCase{"null", TitleKind::absent, ""},
        TitleCase{" null\n", TitleKind::absent, ""},
        TitleCase{R"({"Title":"A"})", TitleKind::absent, ""},
        TitleCase{R"({"a":{"title":"nested"},"b":[{"title":"x"}]})", TitleKind::absent, ""},
        TitleCase{R"({"a":{"title":"nested"},"title":"top"})", TitleKind::text, "top"},
        // Member names are compared decoded.
        TitleCase{R"({"\u0074itle":"T"})", TitleKind::text, "T"},
        TitleCase{R"({"ti\u0074l\u0065":"T"})", TitleKind::text, "T"},
        TitleCase{R"({"title\u0000":"T"})", TitleKind::absent, ""},
        // Escapes.
        TitleCase{R"({"title":"\"\\\/\b\f\n\r\t"})", TitleKind::text, "\"\\/\b\f\n\r\t"},
        TitleCase{R"({"title":"\u0000\u001f\u0041"})", TitleKind::text, std::string("\0\x1f" "A", 3)},
        TitleCase{R"({"title":"\u00e9\u20AC\ud83d\ude00"})", TitleKind::text, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        TitleCase{R"({"title":"\ud800"})", TitleKind::text, kFffd},
        TitleCase{R"({"title":"\udc00x"})", TitleKind::text, kFffd + "x"},
        TitleCase{R"({"title":"\ud800\u0041"})", TitleKind::text, kFffd + "A"},
        TitleCase{R"({"title":"\ud800\ud83d\ude00"})", TitleKind::text, kFffd + "\xF0\x9F\x98\x80"},
        TitleCase{R"({"title":"\ude00\ud83d"})", TitleKind::text, kFffd + kFffd},
        // Ill-formed UTF-8: one U+FFFD for each byte where no well-formed character starts.
        TitleCase{"{\"title\":\"a\xFF" "b\"}", TitleKind::text, "a" + kFffd + "b"},
        TitleCase{"{\"title\":\"\xC3\"}", TitleKind::text, kFffd},
        TitleCase{"{\"title\":\"\xE2\x82\"}", TitleKind::text, kFffd + kFffd},
        TitleCase{"{\"title\":\"\xC0\xAF\"}", TitleKind::text, kFffd + kFffd},
        TitleCase{"{\"title\":\"\xED\xA0\x80\"}", TitleKind::text, kFffd + kFffd + kFffd},
        TitleCase{"{\"title\":\"\xF4\x90\x80\x80\"}", TitleKind::text, kFffd + kFffd + kFffd + kFffd},
        TitleCase{"{\"title\":\"\xF0\x9F\x98\x80\xE2\x82\xAC\x7F\"}", TitleKind::text,
                  "\xF0\x9F\x98\x80\xE2\x82\xAC\x7F"},
        TitleCase{"{\"title\":\"this title is longer than sixteen bytes \xC3\xA9 and more\"}", TitleKind::text,
                  "this title is longer than sixteen bytes \xC3\xA9 and more"},
        // Numbers: in range, or too small and taken as zero.
        TitleCase{R"({"n":[0,-0,1.5,-2e+3,3E-2,0.5e-1,123456789012345678901234567890]})", TitleKind::absent, ""},
        TitleCase{R"({"title":"A","n":1e-400})", TitleKind::text, "A"},
        TitleCase{R"({"n":-1e-400,"m":1e-99999999999999999999})", TitleKind::absent, ""},
        TitleCase{R"({"n":[0e999999,0.000e400,-0.0E+99999999999999999999]})", TitleKind::absent, ""},
        TitleCase{R"({"n":[1e308,1.7976931348623157e308,1.7976931348623158e308,0.01e310,-1.7976931348623157e308]})",
                  TitleKind::absent, ""},
        // Other members may hold anything valid; ill-formed bytes outside the title are accepted.
        TitleCase{"{\"k\xFF\":\"v\xC0\",\"a\":[true,false,null,{},[],\"\\u12aB\"],\"title\":\"t\"}",
                  TitleKind::text, "t"}),
    documentName<TitleCase>);

// The offset is a zero-based byte position whose meaning depends on the reason. Running out of
// input gives the document's length, a number out of range gives its first character, and a bad
// escape gives its backslash. An invalid number gives the byte where a digit was expected: in
// {"a":1.} that is the closing brace, at 7.
struct FailureCase {
    std::string document;
    std::string_view reason;
    std::size_t offset;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << testing::PrintToString(c.document); }

class RefusesDocument : public testing::TestWithParam<FailureCase> {};

TEST_P(RefusesDocument, ReportsReasonAndOffset) {
    const FailureCase& c = GetParam();
    const TitleReadResult result = readDocumentTitle(c.document);
    ASSERT_FALSE(result.ok()) << "accepted: " << c.document;
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(result.error().offset, c.offset);
}

// Close pairs of rows fix which reason applies. The document nul ends too early and is an
// unexpected end, while tru followed by a brace is an invalid literal. In 01 the number is
// complete after the zero, so the 1 is an invalid character at 6. 1.7976931348623159e308 is
// refused, one last digit above the value accepted in the other table. In the final row byte 7F
// passes at 26 and 1F is refused at 27.
INSTANTIATE_TEST_SUITE_P(
    Documents, RefusesDocument,
    testing::Values(
        FailureCase{"", "unexpected end of input", 0},
        FailureCase{" \n", "unexpected end of input", 2},
        FailureCase{"\xEF\xBB\xBF{}", "invalid character", 0},
        FailureCase{"[]", "top-level value is not an object", 0},
        FailureCase{"\"title\"", "top-level value is not an object", 0},
        FailureCase{"1", "top-level value is not an object", 0},
        FailureCase{"true", "top-level value is not an object", 0},
        FailureCase{"{} {}", "data after the top-level value", 3},
        FailureCase{"{\"title\":\"A\"}x", "data after the top-level value", 13},
        FailureCase{"null null", "data after the top-level value", 5},
        FailureCase{"nul", "unexpected end of input", 3},
        FailureCase{"{\"a\":1,}", "invalid character", 7},
        FailureCase{"{\"a\":1 // c\n}", "invalid character", 7},
        FailureCase{"{/*c*/}", "invalid character", 1},
        FailureCase{"{\"a\"}", "invalid character", 4},
        FailureCase{"{\"a\":}", "invalid character", 5},
        FailureCase{"{\"a\":[1,]}", "invalid character", 8},
        FailureCase{"{\"a\":[1 2]}", "invalid character", 8},
        FailureCase{"{'a':1}", "invalid character", 1},
        FailureCase{"{\"a\":1", "unexpected end of input", 6},
        FailureCase{"{\"a\":[", "unexpected end of input", 6},
        FailureCase{"{\"a\":tru}", "invalid literal", 8},
        FailureCase{"{\"a\":nulL}", "invalid literal", 8},
        FailureCase{"{\"a\":01}", "invalid character", 6},
        FailureCase{"{\"a\":1.}", "invalid number", 7},
        FailureCase{"{\"a\":-}", "invalid number", 6},
        FailureCase{"{\"a\":+1}", "invalid character", 5},
        FailureCase{"{\"a\":.5}", "invalid character", 5},
        FailureCase{"{\"a\":1e}", "invalid number", 7},
        FailureCase{"{\"a\":1e+}", "invalid number", 8},
        FailureCase{"{\"a\":1e400}", "number out of range", 5},
        FailureCase{"{\"title\":\"A\",\"n\":1e400}", "number out of range", 17},
        FailureCase{"{\"a\":[-1e400]}", "number out of range", 6},
        FailureCase{"{\"a\":1e309}", "number out of range", 5},
        FailureCase{"{\"a\":0.1e310}", "number out of range", 5},
        FailureCase{"{\"a\":1.7976931348623159e308}", "number out of range", 5},
        FailureCase{"{\"a\":1e99999999999999999999}", "number out of range", 5},
        FailureCase{"{\"a\":\"\\x\"}", "invalid escape in string", 6},
        FailureCase{"{\"a\":\"\\u12G4\"}", "invalid escape in string", 6},
        FailureCase{"{\"a\":\"\\u12", "unexpected end of input", 10},
        FailureCase{"{\"a\":\"x\ty\"}", "control character in string", 7},
        FailureCase{"{\"a\":\"x\ny\"}", "control character in string", 7},
        FailureCase{"{\"a\":\"abc", "unexpected end of input", 9},
        FailureCase{"{\"title\":\"\x01\"}", "control character in string", 10},
        FailureCase{"{\"title\":\"\\q\"}", "invalid escape in string", 10},
        FailureCase{"{\"title\":\"abc", "unexpected end of input", 13},
        FailureCase{"{\"a\x01\":1}", "control character in string", 3},
        FailureCase{"{\"a\":{\"\\q\":1}}", "invalid escape in string", 7},
        FailureCase{"{\"title\":\"A\",\"n\":[1,{\"m\":\"\x7F\x1F\"}]}", "control character in string", 27}),
    documentName<FailureCase>);

// Even levels open an array and odd ones an object, so nested(3) gives {"a":[{"b":1}]}. Closers
// are added at the front, because the innermost level must close first.
std::string nested(std::size_t levels) {
    // The top-level object is one level; the rest alternate arrays and objects.
    std::string open = "{\"a\":";
    std::string close = "}";
    for (std::size_t level = 2; level <= levels; ++level) {
        if (level % 2 == 0) {
            open += "[";
            close = "]" + close;
        } else {
            open += "{\"b\":";
            close = "}" + close;
        }
    }
    return open + "1" + close;
}

TEST(JsonReaderDepth, AcceptsTenThousandLevelsAndRefusesOneMore) {
    const TitleReadResult deepest = readDocumentTitle(nested(kMaxJsonDepth));
    EXPECT_TRUE(deepest.ok());

    const std::string tooDeep = nested(kMaxJsonDepth + 1);
    const TitleReadResult refused = readDocumentTitle(tooDeep);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, "nesting too deep");
    // Level 10001 is odd and so opens an object. Before it stand 5 bytes for level 1, 5000 arrays
    // of 1 byte and 4999 objects of 5 bytes, which puts its brace at offset 30000.
    EXPECT_EQ(refused.error().offset, tooDeep.find_last_of("[{"));  // the opening of level 10001

    // Far deeper than any stack would allow with recursion.
    const TitleReadResult huge = readDocumentTitle(std::string(1'000'000, '['));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().reason, "top-level value is not an object");
    // The document above is refused at its first bracket, before depth matters. Wrapping the
    // brackets in an object lets the reader go down until it meets the limit.
    const TitleReadResult hugeInside = readDocumentTitle("{\"a\":" + std::string(1'000'000, '['));
    ASSERT_FALSE(hugeInside.ok());
    EXPECT_EQ(hugeInside.error().reason, "nesting too deep");
}

// Strings are scanned in blocks; a stop byte must be found at every position of a block.
TEST(JsonReaderStrings, FindsQuoteEscapeAndControlAtEveryPosition) {
    // Each round moves the stop byte one place further into the string, from 0 to 49 bytes after
    // the opening quote.
    for (std::size_t length = 0; length < 50; ++length) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'a');
        const std::string prefix = "{\"k\":\"";
        EXPECT_TRUE(readDocumentTitle(prefix + plain + "\"}").ok());
        EXPECT_TRUE(readDocumentTitle(prefix + plain + "\\n" + plain + "\"}").ok());
        EXPECT_TRUE(readDocumentTitle(prefix + plain + "\xC3\xA9\x7F" + plain + "\"}").ok());

        // The control byte is a literal of its own: written together with the letters a that
        // follow, they would be read as more hexadecimal digits. With length 3 the expected offset
        // is 6 + 3 = 9.
        const TitleReadResult control = readDocumentTitle(prefix + plain + "\x1F" + plain + "\"}");
        ASSERT_FALSE(control.ok());
        EXPECT_EQ(control.error().reason, "control character in string");
        EXPECT_EQ(control.error().offset, prefix.size() + length);

        // Unlike k, title is a member whose text is kept, so this also checks that the parts
        // before and after the escape are copied whole.
        const TitleReadResult title = readDocumentTitle("{\"title\":\"" + plain + "\\u0041" + plain + "\"}");
        ASSERT_TRUE(title.ok());
        EXPECT_EQ(title.value().text, plain + "A" + plain);

        // No closing quote follows, so the scan has to stop at the end of the input, wherever in a
        // block that falls.
        const TitleReadResult cut = readDocumentTitle(prefix + plain);
        ASSERT_FALSE(cut.ok());
        EXPECT_EQ(cut.error().reason, "unexpected end of input");
    }
}

}  // namespace
}  // namespace defview

/*
 * Runs appendJsonString over a table of inputs and exact outputs. Each result is compared whole,
 * so the surrounding quotation marks and the text already in the string are checked together with
 * the escapes.
 */
#include "api/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace defview {
namespace {

struct EscapeCase {
    // A std::string keeps its length, so the row made of one zero byte really passes that byte on.
    std::string text;
    std::string written;  // without the surrounding quotation marks
};

TEST(AppendJsonString, WritesExactlyTheAgreedEscapes) {
    const std::vector<EscapeCase> cases = {
        {"", ""},
        {"plain text / slash ~ \x7F", "plain text / slash ~ \x7F"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\n\r\t", "\\n\\r\\t"},
        {"\b\f", "\\u0008\\u000c"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x01\x1A\x1F", "\\u0001\\u001a\\u001f"},
        {"<b>Q&A</b>", "\\u003cb\\u003eQ\\u0026A\\u003c/b\\u003e"},
        {"Q&A <1>", "Q\\u0026A \\u003c1\\u003e"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        // One \ufffd per byte where no well-formed character starts, then on with the next byte.
        {"\xFF", "\\ufffd"},
        {"a\xC3", "a\\ufffd"},
        {"\xC3(", "\\ufffd("},
        {"\xE2\x82", "\\ufffd\\ufffd"},
        {"\xE2\x82\xE2\x82\xAC", "\\ufffd\\ufffd\xE2\x82\xAC"},
        {"\xC0\xAF", "\\ufffd\\ufffd"},
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
        {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        {"\x80<", "\\ufffd\\u003c"},
        {"\xFF.json", "\\ufffd.json"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // The x must survive, which shows that the call appends and does not overwrite.
        std::string out = "x";
        appendJsonString(out, c.text);
        EXPECT_EQ(out, "x\"" + c.written + "\"");
    }
}

}  // namespace
}  // namespace defview

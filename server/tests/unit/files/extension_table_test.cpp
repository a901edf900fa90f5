/*
 * Checks how media types are found from file extensions. A line of a type file is parsed into
 * pairs of extension and media type, and the table lays the pairs from the given files, in order,
 * over its built-in entries. The tests cover the parser alone first, then whole tables built from
 * files in a temporary folder. Unknown extensions look up as an empty string, not as an error.
 */
#include "files/extension_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "files_test_support.hpp"

namespace defview {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Each extension on a line gives one pair, with a dot put in front and its case kept. Only text
// types without a charset are rewritten: Text/Markdown becomes text/markdown; charset=utf-8,
// whereas a type that names a charset, or is not text, stays byte for byte as written. Parameter
// names are compared without regard to case, so x=1;X=2 counts as a duplicate and drops the line.
TEST(TypeLine, FieldsCommentsAndMediaTypes) {
    struct Case {
        std::string line;
        Entries expected;
    };
    const std::vector<Case> cases = {
        {"application/javascript js", {{".js", "application/javascript"}}},
        {"image/x-icon\tico  cur\r", {{".ico", "image/x-icon"}, {".cur", "image/x-icon"}}},
        {"application/x-foo a b # c d", {{".a", "application/x-foo"}, {".b", "application/x-foo"}}},
        {"application/x-foo a #b", {{".a", "application/x-foo"}}},
        {"text/markdown md", {{".md", "text/markdown; charset=utf-8"}}},
        {"Text/Markdown MD", {{".MD", "text/markdown; charset=utf-8"}}},
        {"text/plain;format=flowed txt", {{".txt", "text/plain; format=flowed; charset=utf-8"}}},
        {"text/plain;charset=latin1 txt", {{".txt", "text/plain;charset=latin1"}}},
        {"text/x-q;Charset=\"ascii\" q", {{".q", "text/x-q;Charset=\"ascii\""}}},
        {"Application/X-Keep k", {{".k", "Application/X-Keep"}}},
        // Skipped lines: comments, too few fields, media types that do not parse.
        {"# application/x-foo a", {}},
        {"#application/x-foo a", {}},
        {"application/x-foo", {}},
        {"", {}},
        {"   \t ", {}},
        {"application x", {}},
        {"application/ x", {}},
        {"/json x", {}},
        {"a/b/c x", {}},
        {"a/b;x x", {}},
        {"a/b;x= x", {}},
        {"a/b;x=1;X=2 x", {}},
        {"a/b;x=\"open x", {}},
        {"a/b\x01 x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseTypeLine(c.line), c.expected);
    }
}

TEST(ExtensionTable, BuiltInEntriesAndLowerCaseLookup) {
    ExtensionTable table = buildExtensionTable({});
    EXPECT_EQ(table.lookup(".json"), "application/json");
    EXPECT_EQ(table.lookup(".JSON"), "application/json");
    EXPECT_EQ(table.lookup(".Js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(table.lookup(".svg"), "image/svg+xml");
    EXPECT_EQ(table.lookup(".must"), "");
    EXPECT_EQ(table.lookup(""), "");
    EXPECT_EQ(table.lookup("."), "");
}

// The later file wins for .shared, and both win over built-in entries such as .js. The missing
// file between them is passed over without stopping the second. An extension written as TXQ is
// found under .txq as well.
TEST(ExtensionTable, TypeFilesOverrideInOrder) {
    testing::TempDir dir;
    std::string first = dir.write("first.types",
                                  "# comment\n"
                                  "application/javascript js\n"
                                  "text/markdown md\n"
                                  "application/x-first shared\n"
                                  "application/x-upper TXQ\n");
    std::string second = dir.write("second.types", "application/x-second shared");  // no final line feed
    ExtensionTable table = buildExtensionTable({first, dir / "missing.types", second});
    EXPECT_EQ(table.lookup(".js"), "application/javascript");
    EXPECT_EQ(table.lookup(".md"), "text/markdown; charset=utf-8");
    EXPECT_EQ(table.lookup(".shared"), "application/x-second");
    EXPECT_EQ(table.lookup(".TXQ"), "application/x-upper");
    EXPECT_EQ(table.lookup(".txq"), "application/x-upper");
    EXPECT_EQ(table.lookup(".json"), "application/json");
}

TEST(ExtensionTable, OverlongLineStopsItsFileOnly) {
    testing::TempDir dir;
    // The 19-byte prefix and 65536 more bytes make 65555, over the limit of 65536. Entries read
    // before this line stay in the table, but the rest of the same file is lost.
    std::string longLine = "application/x-long " + std::string(64 * 1024, 'x');
    std::string first = dir.write("first.types", "application/x-before before\n" + longLine +
                                                     "\napplication/x-after after\n");
    std::string second = dir.write("second.types", "application/x-next next\n");
    ExtensionTable table = buildExtensionTable({first, second});
    EXPECT_EQ(table.lookup(".before"), "application/x-before");
    EXPECT_EQ(table.lookup(".after"), "");
    EXPECT_EQ(table.lookup(".next"), "application/x-next");

    // A line of exactly the limit is still read.
    std::string atLimit = "application/x-edge edge " + std::string(64 * 1024 - 24, 'y');
    // The prefix "application/x-edge edge " has 24 bytes, hence the 24 taken off the filler to
    // land exactly on 65536.
    ASSERT_EQ(atLimit.size(), 64u * 1024);
    std::string third = dir.write("third.types", atLimit + "\napplication/x-later later\n");
    ExtensionTable edge = buildExtensionTable({third});
    EXPECT_EQ(edge.lookup(".edge"), "application/x-edge");
    EXPECT_EQ(edge.lookup(".later"), "application/x-later");
}

}  // namespace
}  // namespace defview

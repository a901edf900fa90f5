// The path functions that keep requests inside their folders, one table each.

#include "http/path_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routing/dispatch.hpp"

namespace defview {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

// A rooted path can't climb above its root, so "/../a" gives "/a", while a relative one keeps the
// steps it can't cancel: in "a/../.." the first ".." removes "a" and the second stays, giving
// "..".
TEST(PathText, CleanPath) {
    const std::vector<TextCase> cases = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"/", "/"},
        {"a/b", "a/b"},
        {"//a//b//", "/a/b"},
        {"/./a/.", "/a"},
        {"/a/../b", "/b"},
        {"/a/b/..", "/a"},
        {"/../a", "/a"},
        {"/../../", "/"},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"a/./b/../../c", "c"},
        {"/...", "/..."},
        {"/a/.b/..c", "/a/.b/..c"},
    };
    for (const TextCase& c : cases) {
        // Prints quotes and escapes, so an empty input or a control byte can be seen in a failure.
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(cleanPath(c.input), c.expected);
    }
}

// Unlike cleanPath, an empty input gives "/" and a final slash survives: "/a/" stays as it is,
// while "/a/.." cancels a and leaves just the root.
TEST(PathText, CanonicalPathIsRootedAndKeepsATrailingSlash) {
    const std::vector<TextCase> cases = {
        {"", "/"},
        {"a", "/a"},
        {"/", "/"},
        {"//", "/"},
        {"/a/", "/a/"},
        {"/a/./", "/a/"},
        {"/a/../", "/"},
        {"/a/..", "/"},
        {"/a//b", "/a/b"},
        {"/..", "/"},
        {"/data/../api/", "/api/"},
        {"/data/./x/../a.json", "/data/a.json"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(canonicalPath(c.input), c.expected);
    }
}

// Only a whole element counts: "..b", "b.." and "..." are ordinary names.
TEST(PathText, DotDotElementsAtSlashesAndBackslashes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},          {"..", true},         {"/a/../b", true},  {"/a/..", true},
        {"../a", true},       {"/a\\..\\b", true},  {"..\\", true},     {"/a/..b", false},
        {"/a/b..", false},    {"/...", false},      {"/.", false},      {"/a/.\\.", false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(path));
        EXPECT_EQ(hasDotDotElement(path), expected);
    }
}

// An unsafe byte becomes % and two upper-case hex digits. The percent sign itself is encoded, so
// text that is already encoded would be encoded twice.
TEST(PathText, PercentEncodePathKeepsTheSafeBytes) {
    const std::vector<TextCase> cases = {
        {"/AZaz09", "/AZaz09"},
        {"/-._~$&+,/:;=@", "/-._~$&+,/:;=@"},
        {"/a b", "/a%20b"},
        {"/?#%", "/%3F%23%25"},
        {"!*'()", "%21%2A%27%28%29"},
        {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {std::string("\x01\x7F", 2), "%01%7F"},
        {std::string("/\0", 2), "/%00"},
        {"/\xC3\xA9", "/%C3%A9"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        EXPECT_EQ(percentEncodePath(c.input), c.expected);
    }
}

TEST(PathText, GuardSchemeLikeStartOnlyWhereAColonComesFirst) {
    const std::vector<TextCase> cases = {
        {"t:1", "./t:1"}, {"mailto:x/y", "./mailto:x/y"}, {"a/b:c", "a/b:c"}, {"plain", "plain"}, {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Edited in place, so each case works on a copy. Without "./", "t:1" would be read as a
        // URL with the scheme t; in "a/b:c" a slash comes before the colon, so nothing is added.
        std::string reference = c.input;
        guardSchemeLikeStart(reference);
        EXPECT_EQ(reference, c.expected);
    }
}

}  // namespace
}  // namespace defview

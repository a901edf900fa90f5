/*
 * Checks the header text helpers against tables of inputs, and the header map by comparing its
 * entry list after changes. The name table runs the copying and the in-place canonicaliser over
 * the same names, so the two must agree. The map tests rest on one order rule: entries stay in the
 * order they were added, and setting a name puts it last. Steps in a map test build on what
 * earlier steps left behind, so reordering them changes the expected lists.
 */
#include "http/headers.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace defview {
namespace {

TEST(HeaderNames, CanonicalForm) {
    struct Case {
        std::string name;
        std::string canonical;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"host", "Host"},
        {"content-TYPE", "Content-Type"},
        {"ETAG", "Etag"},
        {"x-a-b", "X-A-B"},
        {"-x", "-X"},
        {"a--b", "A--B"},
        {"x1-2y", "X1-2y"},  // only the byte right after "-" is raised: y, after a digit, stays
        {"_a-_b", "_a-_b"},
        {"x-\xC3\xA9t\xC3\xA9", "X-\xC3\xA9t\xC3\xA9"},  // bytes above ASCII stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonicalHeaderName(c.name), c.canonical);
        std::string inPlace = c.name;
        // Takes a pointer and a length, and the text keeps its size, so a name can be rewritten
        // where it stands in a larger buffer; for the empty name the length is 0.
        canonicalizeHeaderNameInPlace(inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, c.canonical);
    }
}

TEST(HeaderValues, EqualityIgnoresAsciiCaseOnly) {
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_TRUE(equalsIgnoreCase("Chunked", "cHUNKED"));
    EXPECT_FALSE(equalsIgnoreCase("chunked", "chunked "));
    // Both pairs below differ only by 0x20 (0x89 and 0xA9, 0x5B and 0x7B), so a comparison that
    // masks that bit without testing for letters would call them equal.
    EXPECT_FALSE(equalsIgnoreCase("\xC3\x89", "\xC3\xA9"));  // É and é differ
    EXPECT_FALSE(equalsIgnoreCase("[", "{"));                // differ by the case bit, not letters
}

TEST(HeaderValues, TokenInACommaSeparatedList) {
    struct Case {
        std::string value;
        bool hasClose;
    };
    const std::vector<Case> cases = {
        {"close", true},
        {"Close", true},
        {" \tCLOSE\t ", true},
        {"keep-alive, close", true},
        {"close,keep-alive", true},
        {",,close,", true},
        {"", false},
        {"closed", false},
        {"keep-alive", false},
        {"close;x", false},
        {"clo se", false},
        {"\"close\"", false},
        {"\rclose", false},  // only spaces and tabs are trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // An element must match in full after trimming: "close;x" is one element and no match,
        // while the empty elements of ",,close," are passed over.
        EXPECT_EQ(headerValueHasToken(c.value, "close"), c.hasClose);
    }
}

std::vector<HeaderMap::Entry> entriesOf(std::initializer_list<HeaderMap::Entry> entries) { return entries; }
std::vector<HeaderMap::Entry> entriesIn(const HeaderMap& map) { return {map.entries().begin(), map.entries().end()}; }

TEST(HeaderMapTest, AddKeepsOrderSetReplacesRemoveTakesAll) {
    HeaderMap map;
    EXPECT_FALSE(map.has("Vary"));
    EXPECT_EQ(map.get("Vary"), "");
    map.add("Vary", "Accept");
    map.add("Etag", "\"1\"");
    map.add("Vary", "Origin");
    EXPECT_TRUE(map.has("Vary"));
    // With the name present twice, the value added first is the one read.
    EXPECT_EQ(map.get("Vary"), "Accept");
    EXPECT_EQ(entriesIn(map), entriesOf({{"Vary", "Accept"}, {"Etag", "\"1\""}, {"Vary", "Origin"}}));

    // Drops both Vary entries and appends one, so Vary now follows Etag.
    map.set("Vary", "*");
    EXPECT_EQ(map.get("Vary"), "*");
    EXPECT_EQ(entriesIn(map), entriesOf({{"Etag", "\"1\""}, {"Vary", "*"}}));

    map.add("Empty", "");
    EXPECT_TRUE(map.has("Empty"));  // present, though its value reads like an absent one
    map.remove("Vary");
    map.remove("Absent");
    EXPECT_EQ(entriesIn(map), entriesOf({{"Etag", "\"1\""}, {"Empty", ""}}));

    // Even a single entry moves to the end when set: Etag was first and now follows Empty.
    map.set("Etag", "\"2\"");
    EXPECT_EQ(entriesIn(map), entriesOf({{"Empty", ""}, {"Etag", "\"2\""}}));
}

TEST(HeaderMapTest, AddAllAppendsAfterThePresentEntries) {
    HeaderMap into;
    into.add("A", "1");
    HeaderMap from;
    from.add("B", "2");
    from.add("A", "3");
    // Names are not merged: A is in both maps and ends up twice, 1 before 3.
    into.addAll(std::move(from));
    EXPECT_EQ(entriesIn(into), entriesOf({{"A", "1"}, {"B", "2"}, {"A", "3"}}));

    HeaderMap empty;
    HeaderMap whole;
    whole.add("C", "4");
    empty.addAll(std::move(whole));
    EXPECT_EQ(entriesIn(empty), entriesOf({{"C", "4"}}));
}

// A set kept from one answer to the next is cleared, moved and copied: each time it holds just
// what was put in since, whatever the entries it keeps room for held before.
TEST(HeaderMapTest, AClearedOrMovedSetHoldsOnlyWhatIsPutInAfter) {
    HeaderMap map;
    map.add("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    map.add("Content-Type", "text/html; charset=utf-8");
    map.add("X-Content-Type-Options", "nosniff");
    map.clear();
    EXPECT_FALSE(map.has("Content-Type"));
    map.add("A", "1");
    EXPECT_EQ(entriesIn(map), entriesOf({{"A", "1"}}));
    // Equality sees only the present entries, so a cleared and refilled map equals one that never
    // held more.
    EXPECT_EQ(map, [] {
        HeaderMap fresh;
        fresh.add("A", "1");
        return fresh;
    }());

    // Shorter than the date this name held before clear(), so leftover text would show in the
    // comparison below.
    map.add("Last-Modified", "then");
    map.add("B", "2");
    map.remove("A");
    map.remove("B");
    map.add("C", "3");
    EXPECT_EQ(entriesIn(map), entriesOf({{"Last-Modified", "then"}, {"C", "3"}}));

    HeaderMap copy = map;
    HeaderMap moved = std::move(map);
    EXPECT_EQ(entriesIn(moved), entriesIn(copy));
    EXPECT_TRUE(map.entries().empty());  // NOLINT(bugprone-use-after-move): a moved set is empty
    map.add("D", "4");
    EXPECT_EQ(entriesIn(map), entriesOf({{"D", "4"}}));
    // The target still holds entries here; assignment replaces them and doesn't add to them.
    moved = std::move(map);
    EXPECT_EQ(entriesIn(moved), entriesOf({{"D", "4"}}));
    EXPECT_TRUE(map.entries().empty());  // NOLINT(bugprone-use-after-move)
    map = copy;
    EXPECT_EQ(map, copy);
}

}  // namespace
}  // namespace defview

/*
 * Runs lowerCase over two tables and compares the exact bytes. The first table must hold on every
 * system; the second needs the system's Unicode tables, so its test is skipped where the C.UTF-8
 * locale cannot be made. The reason in each row is added to the message when that row fails.
 */
#include "base/lower_case.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <vector>

namespace defview {
namespace {

struct LowerCaseCase {
    const char* why;
    // Some rows split the literal, as in "\xC0\x80" "A", because a hex escape takes in every hex
    // digit that follows: unsplit, the A would become part of the escape.
    std::string text;
    std::string lower;
};

// Rows that hold with the system's Unicode tables and without them.
const std::vector<LowerCaseCase> kCases = {
    {"empty", "", ""},
    {"ASCII", ".JSON-Mixed_09", ".json-mixed_09"},
    {"Latin-1", "\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE"},    // ÀÉÞ
    {"Latin-1 sign and sharp s kept", "\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},  // ×ß
    {"ASCII beside Latin-1", "A\xC3\x89Z", "a\xC3\xA9z"},                    // AÉZ
    {"Greek", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},                         // ΣΟ
    {"Greek with tonos", "\xCE\x86\xCE\x88\xCE\x8C\xCE\x8F",
     "\xCE\xAC\xCE\xAD\xCF\x8C\xCF\x8E"},                                      // ΆΈΌΏ
    {"Cyrillic", "\xD0\x96\xD0\x81\xD0\x80", "\xD0\xB6\xD1\x91\xD1\x90"},   // ЖЁЀ
    {"Cyrillic pairs", "\xD1\xA0\xD3\x80\xD3\x81", "\xD1\xA1\xD3\x8F\xD3\x82"},  // ѠӀӁ
    {"lower case kept", "\xC3\xA9\xCF\x83\xD0\xB6", "\xC3\xA9\xCF\x83\xD0\xB6"},
    {"no letter", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // €😀
    // Bytes that start no well-formed character stay; the ASCII around them is lowered.
    {"stray bytes", "\xFFX\x80Y", "\xFFx\x80y"},
    {"overlong", "\xC0\x80" "A", "\xC0\x80" "a"},
    {"surrogate", "\xED\xA0\x80" "A", "\xED\xA0\x80" "a"},
    {"cut off at the end", "A\xC3", "a\xC3"},
    {"cut off before a letter", "\xC3" "A\xC3\x89", "\xC3" "a\xC3\xA9"},
};

// Rows only the system's Unicode tables know, several of them changing the length in bytes.
const std::vector<LowerCaseCase> kTableCases = {
    {"dotted capital I to i", "\xC4\xB0", "i"},
    {"Kelvin sign to k", "\xE2\x84\xAA", "k"},
    {"capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F"},
    {"ohm sign to omega", "\xE2\x84\xA6", "\xCF\x89"},
    {"Y with diaeresis", "\xC5\xB8", "\xC3\xBF"},
    {"title case digraph", "\xC7\x85", "\xC7\x86"},
    {"three bytes to two", "\xE2\xB1\xAF", "\xC9\x90"},
    {"four-byte letter", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
};

TEST(LowerCase, LettersOfEveryScriptItHandles) {
    // Lowering can change the lead byte too: capital sigma U+03A3 is CE A3, while small sigma
    // U+03C3 is CF 83.
    for (const LowerCaseCase& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(lowerCase(c.text), c.lower);
    }
}

TEST(LowerCase, FullUnicodeMappingWithTheSystemTables) {
    // Made only to learn whether the system has this locale, and freed at once; it is not
    // installed, so the locale of the test process stays as it was.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale";
    ::freelocale(utf8);
    // The result can be shorter than the input: the Kelvin sign goes from three bytes to one.
    for (const LowerCaseCase& c : kTableCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(lowerCase(c.text), c.lower);
    }
}

}  // namespace
}  // namespace defview

/*
 * Walks the text one decoded character at a time and puts the result in double quotes. Bytes that
 * do not decode become hex escapes, quotes and backslashes get a backslash, printable characters
 * are copied as their original bytes, and the rest are escaped by code point.
 */
#include "base/quote.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace defview {

namespace {

// Runes that show nothing or change the layout: C1 controls, spaces other than U+0020, line and
// paragraph separators, format characters, private use and noncharacters. Unassigned code points
// are not told apart; they pass as printable.
bool isPrintableRune(char32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r < 0x7F) return true;
    if (r >= 0x80 && r <= 0xA0) return false;
    if (r == 0xAD || r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x1680 || r == 0x180E) return false;
    if (r >= 0x600 && r <= 0x605) return false;
    if (r >= 0x2000 && r <= 0x200F) return false;
    if (r >= 0x2028 && r <= 0x202F) return false;
    if (r >= 0x205F && r <= 0x206F) return false;
    if (r == 0x3000 || r == 0xFEFF) return false;
    if (r >= 0xFFF9 && r <= 0xFFFB) return false;
    if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates and private use
    if (r >= 0xFDD0 && r <= 0xFDEF) return false;
    // The mask drops the plane and the lowest bit, so one test covers both codes in every plane:
    // 0x1FFFE and 0x1FFFF both give 0xFFFE.
    if ((r & 0xFFFE) == 0xFFFE) return false;      // U+xxFFFE and U+xxFFFF
    if (r == 0x110BD || r == 0x110CD || (r >= 0x1D173 && r <= 0x1D17A)) return false;
    if (r == 0xE0001 || (r >= 0xE0020 && r <= 0xE007F)) return false;
    if (r >= 0xF0000) return false;                 // supplementary private use
    return true;
}

void appendEscapedRune(std::string& out, char32_t r) {
    switch (r) {
        case '\a': out.append("\\a"); return;
        case '\b': out.append("\\b"); return;
        case '\f': out.append("\\f"); return;
        case '\n': out.append("\\n"); return;
        case '\r': out.append("\\r"); return;
        case '\t': out.append("\\t"); return;
        case '\v': out.append("\\v"); return;
        default: break;
    }
    if (r < 0x20 || r == 0x7F) {
        out.append("\\x");
        appendHex(out, r, 2);
    } else if (r < 0x10000) {
        out.append("\\u");
        appendHex(out, r, 4);
    } else {
        out.append("\\U");
        appendHex(out, r, 8);
    }
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t r = 0;
        std::size_t length = decodeUtf8(text.substr(i), r);
        // Only one byte is consumed, so decoding resumes at the next one: a lone 0xFF becomes \xff
        // and the text after it survives.
        if (length == 0) {
            length = 1;
            out.append("\\x");
            appendHex(out, static_cast<unsigned char>(text[i]), 2);
        } else if (r == '"' || r == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(r));
        } else if (isPrintableRune(r)) {
            out.append(text.substr(i, length));
        } else {
            appendEscapedRune(out, r);
        }
        i += length;
    }
    out.push_back('"');
    return out;
}

}  // namespace defview

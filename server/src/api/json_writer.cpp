/*
 * Appends text to a buffer as a quoted JSON string. Runs of plain bytes are copied in one go; any
 * other byte stops the run and is escaped, replaced or copied as part of a checked UTF-8
 * character, so the output is well-formed whatever the input.
 */
#include "api/json_writer.hpp"

#include <array>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace defview {

namespace {

// Bytes copied as they stand without a closer look.
constexpr std::array<bool, 256> makePlainBytes() {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = true;
    // JSON itself needs only the quotation mark and backslash escaped here; the other three are
    // escaped so that the text cannot form HTML markup.
    table['"'] = table['\\'] = table['<'] = table['>'] = table['&'] = false;
    return table;
}
constexpr std::array<bool, 256> kPlainBytes = makePlainBytes();

void appendAsciiEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: break;
    }
    out.append("\\u00");
    appendHex(out, c, 2);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = i;
        while (i < text.size() && kPlainBytes[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text, run, i - run);
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            appendAsciiEscape(out, c);
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        const std::size_t length = wellFormedUtf8Length(rest);
        if (length == 0) {
            out.append("\\ufffd");
            // Moves on one byte only, so a cut-off E2 80 before "A" gives two replacements and
            // keeps the "A".
            ++i;
        } else if (rest.substr(0, length) == "\xE2\x80\xA8") {
            // JSON allows U+2028 and U+2029 raw, but older JavaScript ends a line at them inside a
            // string literal.
            out.append("\\u2028");
            i += length;
        } else if (rest.substr(0, length) == "\xE2\x80\xA9") {
            out.append("\\u2029");
            i += length;
        } else {
            out.append(rest, 0, length);
            i += length;
        }
    }
    out.push_back('"');
}

}  // namespace defview

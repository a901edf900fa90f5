/*
 * Lowers pure ASCII text directly, and decodes anything else character by character, maps it and
 * encodes it again. The mapping comes from the system's C.UTF-8 locale, or from built-in ranges
 * when that locale cannot be created.
 */
#include "base/lower_case.hpp"

#include <locale.h>

#include <cwctype>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace defview {

namespace {

// Used when the system has no UTF-8 character tables: Latin-1, Greek and Cyrillic capitals.
char32_t fallbackLower(char32_t c) {
    // These capitals lie 0x20 below their small letters: 0xC9 gives 0xE9. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both stay.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    // Here capital and small letter alternate, the capital on the even code: 0x460 gives 0x461.
    // From 0x4C1 to 0x4CE the capital is odd.
    bool pairedCyrillic = (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F);
    if (pairedCyrillic && c % 2 == 0) return c + 1;
    if (c >= 0x4C1 && c <= 0x4CE && c % 2 == 1) return c + 1;
    if (c == 0x4C0) return 0x4CF;
    return c;
}

char32_t unicodeLower(char32_t c) {
    // Created once, on the first call, and used explicitly, so the process locale neither matters
    // nor changes.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return fallbackLower(c);
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
}

}  // namespace

std::string lowerCase(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii) return asciiLower(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t point = 0;
        std::size_t length = decodeUtf8(text.substr(i), point);
        if (length == 0) {
            out.push_back(asciiLower(text[i]));
            ++i;
            continue;
        }
        appendUtf8(out, unicodeLower(point));
        i += length;
    }
    return out;
}

}  // namespace defview

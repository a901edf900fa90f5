/*
 * Splits a media type into views of the caller's text and works out the form to store. The take
 * helpers each cut a piece off the front of the remaining text, and parseMediaType checks the
 * separator between pieces. storedType then needs both the written text and its parsed parts, so
 * that text must outlive the MediaType.
 */
#include "files/media_type.hpp"

#include "base/text.hpp"

namespace defview {

namespace {

bool isTokenChar(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
        case '"': case '/': case '[': case ']': case '?': case '=':
            return false;
        default:
            return true;
    }
}

// When no token starts here, the result is empty and text is left as it was; callers treat that as
// a parse failure.
std::string_view takeToken(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isTokenChar(text[n])) ++n;
    std::string_view token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

// A quoted string with its quotes, or "" when it is not closed.
std::string_view takeQuoted(std::string_view& text) {
    // The caller has already seen the opening quote at index 0.
    std::size_t i = 1;
    while (i < text.size() && text[i] != '"') {
        // A backslash also skips the byte after it, so \" does not close the string. After a lone
        // backslash at the end, i passes the size, which the >= below covers.
        if (text[i] == '\\') ++i;
        ++i;
    }
    if (i >= text.size()) return {};
    std::string_view quoted = text.substr(0, i + 1);
    text.remove_prefix(i + 1);
    return quoted;
}

}  // namespace

// Blanks are not skipped: "text/html;charset=utf-8" parses, but a blank after the ";" fails.
// Parameters are appended to out, so it should start empty, and after false it may be partly
// filled.
bool parseMediaType(std::string_view text, MediaType& out) {
    out.type = takeToken(text);
    if (out.type.empty() || text.empty() || text.front() != '/') return false;
    text.remove_prefix(1);
    out.subtype = takeToken(text);
    if (out.subtype.empty()) return false;
    std::vector<std::string> seen;
    while (!text.empty()) {
        if (text.front() != ';') return false;
        text.remove_prefix(1);
        if (text.empty()) break;  // a trailing ';' adds nothing
        std::string_view name = takeToken(text);
        if (name.empty() || text.empty() || text.front() != '=') return false;
        text.remove_prefix(1);
        std::string_view value = !text.empty() && text.front() == '"' ? takeQuoted(text) : takeToken(text);
        // An empty quoted value still passes, since its two quotes are part of the view.
        if (value.empty()) return false;
        std::string key = asciiLower(name);
        for (const std::string& other : seen) {
            if (other == key) return false;
        }
        seen.push_back(key);
        out.parameters.emplace_back(name, value);
    }
    return true;
}

// Only a text type without a charset is rewritten: "Text/CSS;a=b" becomes "text/css; a=b;
// charset=utf-8". Others are returned exactly as written.
std::string storedType(std::string_view written, const MediaType& media) {
    if (asciiLower(media.type) != "text") return std::string(written);
    for (const auto& parameter : media.parameters) {
        if (asciiLower(parameter.first) == "charset") return std::string(written);
    }
    std::string out = asciiLower(media.type) + "/" + asciiLower(media.subtype);
    for (const auto& parameter : media.parameters) {
        out.append("; ").append(parameter.first).append("=").append(parameter.second);
    }
    out.append("; charset=utf-8");
    return out;
}

}  // namespace defview

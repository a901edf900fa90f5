/*
 * Reads the entity tags listed in conditional request headers and makes tags from the bytes of an
 * answer. readEntityTagList skips blanks and commas, measures each element with entityTagLength
 * and stops at the first one that decides, so a match wins over a malformed element further right.
 */
#include "http/entity_tags.hpp"

#include <cstdint>

#include "base/text.hpp"

namespace defview {

namespace {

// etagc: 0x21, 0x23-0x7E and obs-text 0x80-0xFF.
bool isTagChar(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused.
    auto byte = static_cast<unsigned char>(c);
    return byte == 0x21 || (byte >= 0x23 && byte != 0x7F);
}

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        // The multiplier is odd, so each step is reversible modulo 2^64: two hashes that differ
        // stay different while equal bytes follow.
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace

bool isHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t entityTagLength(std::string_view text) {
    std::size_t i = 0;
    // The prefix counts towards the length, so W/"a" gives 5; a lower-case "w/" is no tag.
    if (text.substr(0, 2) == "W/") i = 2;
    if (i >= text.size() || text[i] != '"') return 0;
    for (++i; i < text.size(); ++i) {
        if (text[i] == '"') return i + 1;
        if (!isTagChar(text[i])) return 0;
    }
    return 0;
}

TagListEnd readEntityTagList(std::string_view value, std::string_view current) {
    std::size_t i = 0;
    while (true) {
        while (i < value.size() && (isHeaderSpace(value[i]) || value[i] == ',')) ++i;
        if (i == value.size()) return TagListEnd::exhausted;
        if (value[i] == '*') return TagListEnd::wildcard;
        std::size_t length = entityTagLength(value.substr(i));
        if (length == 0) return TagListEnd::malformed;
        std::string_view tag = value.substr(i, length);
        // Only the listed tag loses its prefix. `current` is compared as given and so must be
        // passed without "W/" to match.
        if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
        if (!current.empty() && tag == current) return TagListEnd::matched;
        i += length;
    }
}

std::string strongEntityTag(std::string_view bytes) {
    std::string tag = "\"";
    appendHex(tag, fnv1a64(bytes), 16);
    tag.push_back('"');
    return tag;
}

}  // namespace defview

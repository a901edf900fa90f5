#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace defview {

// How the left-to-right reading of an If-Match / If-None-Match list ended.
enum class TagListEnd {
    wildcard,   // an element beginning with "*" was reached
    matched,    // a listed tag is the current one, compared without a "W/" (weak comparison)
    exhausted,  // every element was a well-formed tag (or there were none)
    malformed,  // the reading stopped at an element that is not a tag
};

// Reads the list from the left. `current` is the answer's own tag, quotes included; the file
// routes have none (empty), so for them a listed tag never matches and only the wildcard can.
TagListEnd readEntityTagList(std::string_view value, std::string_view current = {});

// Length of the well-formed entity tag (W/"..." or "...") at the start of `text`, 0 when there is none.
std::size_t entityTagLength(std::string_view text);

// A strong entity tag of exactly these bytes: the 64-bit FNV-1a hash in 16 lower-case hex digits,
// quoted. Bodies of equal length that differ in one byte always get different tags.
std::string strongEntityTag(std::string_view bytes);

// Space, tab, CR and LF.
bool isHeaderSpace(char c);

}  // namespace defview

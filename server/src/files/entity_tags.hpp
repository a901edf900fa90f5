#pragma once

#include <cstddef>
#include <string_view>

namespace defview {

// How the left-to-right reading of an If-Match / If-None-Match list ended. The server sends no
// entity tag, so a listed tag never matches; only the wildcard can.
enum class TagListEnd {
    wildcard,   // an element beginning with "*" was reached
    exhausted,  // every element was a well-formed tag (or there were none)
    malformed,  // the reading stopped at an element that is not a tag
};

TagListEnd readEntityTagList(std::string_view value);

// Length of the well-formed entity tag (W/"..." or "...") at the start of `text`, 0 when there is none.
std::size_t entityTagLength(std::string_view text);

// Space, tab, CR and LF.
bool isHeaderSpace(char c);

}  // namespace defview

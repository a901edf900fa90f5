#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace defview {

// A media type as written: type "/" subtype *(";" attribute "=" value). The views point into the
// text it was read from.
struct MediaType {
    std::string_view type;
    std::string_view subtype;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;  // as written
};

// Reads a whole media type; false for anything else, a parameter named twice included.
bool parseMediaType(std::string_view text, MediaType& out);

// The type as the extension table keeps it: a text type without a charset gets UTF-8.
std::string storedType(std::string_view written, const MediaType& media);

}  // namespace defview

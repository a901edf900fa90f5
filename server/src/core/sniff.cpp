#include "core/sniff.hpp"

namespace defview {

// Placeholder until the full table lands.
std::string_view sniffContentType(std::string_view data) {
    if (data.substr(0, 4) == "<h1>") return "text/html; charset=utf-8";
    return "text/plain; charset=utf-8";
}

}  // namespace defview

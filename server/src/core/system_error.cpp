/*
 * Gives the C library's text for an error number with A to Z in lower case.
 */
#include "core/system_error.hpp"

#include <cstring>

namespace defview {

std::string systemErrorText(int errorNumber) {
    std::string text = std::strerror(errorNumber);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace defview

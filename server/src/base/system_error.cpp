/*
 * Lower-cases the C library's own description of an errno value.
 */
#include "base/system_error.hpp"

#include <cstring>

#include "base/text.hpp"

namespace defview {

std::string systemErrorText(int errorNumber) {
    return asciiLower(std::strerror(errorNumber));
}

}  // namespace defview

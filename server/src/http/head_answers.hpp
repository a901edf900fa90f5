#pragma once

#include <string_view>

#include "http/request_head.hpp"

namespace defview {

// The exact bytes written for a refused head (empty for none and connectionClosed).
std::string_view fixedAnswer(HeadError error);

}  // namespace defview

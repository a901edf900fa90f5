#pragma once

// The backtrace text of a panic line.

#include <string>

namespace defview {

// The calling thread's stack as one symbol line per frame, cut to a bounded size.
std::string callTrace();

}  // namespace defview

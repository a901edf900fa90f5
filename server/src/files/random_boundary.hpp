#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace defview {

// The length of every boundary randomBoundary() gives.
inline constexpr std::size_t kBoundaryLength = 60;

// A fresh multipart boundary: 30 bytes of the system's cryptographic random source as 60
// lower-case hex digits. Nothing when the source cannot be read.
std::optional<std::string> randomBoundary();

}  // namespace defview

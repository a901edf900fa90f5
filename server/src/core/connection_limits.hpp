#pragma once

// Sizes shared by the files of the connection state machine.

#include <cstddef>
#include <cstdint>

namespace defview {

constexpr std::size_t kInputBufferSize = 4096;
constexpr std::size_t kOutputBufferSize = 4096;
// What is left of a request body is read and dropped up to this many bytes; past it, close.
constexpr std::int64_t kMaxDrainedBodyBytes = 262144;

}  // namespace defview

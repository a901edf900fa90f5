#pragma once

#include <cstdint>

namespace defview {

// A file's modification time. The Unix epoch (and the zero value) count as unset.
struct FileTime {
    std::int64_t seconds = 0;      // since the Unix epoch, UTC
    std::int64_t nanoseconds = 0;  // sub-second part, 0..999999999

    bool isSet() const { return seconds != 0 || nanoseconds != 0; }
};

}  // namespace defview

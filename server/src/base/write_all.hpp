#pragma once

#include <string_view>

#include "base/system_failure.hpp"

namespace defview {

// Writes every byte of `text` to `fd`, going on after short writes and interrupted calls; stops
// at the first other failure of write.
SystemResult<Done> writeAll(int fd, std::string_view text);

}  // namespace defview

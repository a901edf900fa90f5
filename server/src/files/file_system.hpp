#pragma once

#include <string_view>

#include "base/file.hpp"
#include "core/request.hpp"

namespace defview {

// Anything that opens slash-separated names.
class FileSystemInterface {
public:
    virtual ~FileSystemInterface() = default;
    // Opens `name` for `request`, whose reads may be shared within its pass.
    virtual FileResult<File> open(const Request& request, std::string_view name) const = 0;
};

}  // namespace defview

#pragma once

#include <string_view>

#include "base/file.hpp"

namespace defview {

// Anything that opens slash-separated names.
class FileSystemInterface {
public:
    virtual ~FileSystemInterface() = default;
    virtual FileResult<File> open(std::string_view name) const = 0;
};

}  // namespace defview

#pragma once

#include <string>
#include <string_view>

#include "files/file_system.hpp"

namespace defview {

// Opens names inside one directory on disk. Names are cleaned as rooted paths first, so ".."
// can never climb out of the root.
class DirFileSystem final : public FileSystemInterface {
public:
    // An empty root is the working directory.
    explicit DirFileSystem(std::string root);

    FileResult<File> open(const Request& request, std::string_view name) const override;

    // The path on disk that `name` stands for.
    std::string fullPath(std::string_view name) const;

private:
    std::string root_;
};

}  // namespace defview

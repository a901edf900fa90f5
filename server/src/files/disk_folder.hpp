#pragma once

#include <string>
#include <string_view>

#include "files/file_tree.hpp"

namespace defview {

// The names inside one folder on disk. Names are cleaned as rooted paths first, so ".." can
// never climb out of the folder.
class DiskFolder final : public FileTree {
public:
    // An empty root is the working directory.
    explicit DiskFolder(std::string root);

    FileResult<Opened> open(const Request& request, std::string_view name) const override;
    // The file `name` stands for.
    FileResult<File> openFile(const Request& request, std::string_view name) const;

    // The path on disk that `name` stands for.
    std::string fullPath(std::string_view name) const;

private:
    std::string root_;
};

}  // namespace defview

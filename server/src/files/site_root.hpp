#pragma once

#include <string>
#include <string_view>

#include "core/handler.hpp"
#include "files/dir_file_system.hpp"
#include "files/file_system.hpp"

namespace defview {

// The site's file system: a directory is only opened when it holds an "index.html", so the
// site never shows a listing.
struct FileSystem final : FileSystemInterface {
    explicit FileSystem(std::string staticDirectory) : fs(std::move(staticDirectory)) {}

    FileResult<File> open(const Request& request, std::string_view name) const override;

    DirFileSystem fs;
};

// The handler of "/": the file server over the static site directory.
Handler makeSiteRoot(const std::string& staticDirectory);

}  // namespace defview

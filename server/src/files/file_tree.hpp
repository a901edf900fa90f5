#pragma once

#include <string>
#include <string_view>

#include "base/file.hpp"
#include "http/request.hpp"

namespace defview {

// Where a file answer looks its names up: slash-separated names, opened for one request (whose
// reads may be shared within its pass). Extend this for a new way of resolving names. The two
// kinds are DiskFolder (files/disk_folder.hpp: the names inside one folder on disk) and SiteFolder
// (files/site_root.hpp: a folder whose directories open only through their index page).
class FileTree {
public:
    virtual ~FileTree() = default;
    virtual FileResult<File> open(const Request& request, std::string_view name) const = 0;
};

// The page that stands for a directory.
inline constexpr std::string_view kIndexPage = "index.html";

// NAME/index.html for a directory name, one "/" at its end taken off first.
std::string indexPageName(std::string_view directoryName);

}  // namespace defview

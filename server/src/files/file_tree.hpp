#pragma once

#include <optional>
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
    // What a name opens: the file, and for a directory the index page the tree opened on the way
    // (a site folder knows a directory through its page), if it did.
    struct Opened {
        File file;
        std::optional<File> indexPage;
    };

    virtual ~FileTree() = default;
    virtual FileResult<Opened> open(const Request& request, std::string_view name) const = 0;
};

// The page that stands for a directory.
inline constexpr std::string_view kIndexPage = "index.html";

// NAME/index.html for a directory name, one "/" at its end taken off first.
std::string indexPageName(std::string_view directoryName);

}  // namespace defview

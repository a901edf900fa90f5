#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace defview {

struct FolderEntry {
    std::string name;          // as listed, without a folder part
    bool isDirectory = false;  // by the entry's own status: a link is never a directory
};

struct FolderListing {
    std::vector<FolderEntry> entries;  // "." and ".." left out, sorted by name bytes
    // Empty on success, else what failed: operation, path, ": ", reason
    // ("open data/: no such file or directory").
    std::string failure;

    bool ok() const { return failure.empty(); }
};

// Lists `folder` (a path ending in '/'). Entries that vanish before their status is taken are
// left out; any other failure fails the whole listing.
FolderListing listFolder(const std::string& folder);

// Reads the whole file at `path`, following symbolic links. Anything but a regular file fails
// (a directory with EISDIR, a pipe or device with EINVAL) rather than block or never end.
std::error_code readWholeFile(const std::string& path, std::string& content);

}  // namespace defview

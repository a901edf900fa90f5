#include "files/disk_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "http/path_text.hpp"
#include "reads/request_reads.hpp"

namespace defview {

namespace {

// Open failures other than "not found" and "permission denied" (for example ENOTDIR for
// data/a.json/x) are looked at once more: a path that runs through something other than a
// directory does not exist, which is not a server fault. A lack of descriptors is the server's
// own: the walk would call an existing file missing.
FileFailure mapOpenFailure(FileFailure original, const std::string& path) {
    if (original.kind != FailureKind::other || lacksDescriptors(original.code)) return original;
    std::size_t end = 0;
    while (end < path.size()) {
        std::size_t next = path.find('/', end);
        if (next == std::string::npos) next = path.size();
        if (next > end) {
            std::string prefix = path.substr(0, next);
            struct stat st{};
            if (::stat(prefix.c_str(), &st) != 0) return original;
            if (!S_ISDIR(st.st_mode)) {
                return failureFromErrno("open", ENOENT);
            }
        }
        end = next + 1;
    }
    return original;
}

}  // namespace

DiskFolder::DiskFolder(std::string root) : root_(std::move(root)) {
    if (root_.empty()) root_ = ".";
}

std::string DiskFolder::fullPath(std::string_view name) const {
    // The name is cleaned as a rooted path first, so that ".." stops at the folder.
    std::string path;
    std::string step = std::string("/").append(name);
    cleanPathInto(path, step);
    step.assign(root_).append("/").append(path);
    cleanPathInto(path, step);
    return path;
}

FileResult<FileTree::Opened> DiskFolder::open(const Request& request, std::string_view name) const {
    FileResult<File> opened = openFile(request, name);
    if (!opened.ok()) return opened.error();
    return Opened{std::move(opened.value()), std::nullopt};
}

FileResult<File> DiskFolder::openFile(const Request& request, std::string_view name) const {
    const std::string path = fullPath(name);
    FileResult<File> opened = openForRequest(request, path);
    if (opened.ok()) return opened;
    // A name with a NUL never reaches the system calls below (the open refused it).
    if (path.find('\0') != std::string::npos) return opened;
    return mapOpenFailure(opened.error(), path);
}

}  // namespace defview

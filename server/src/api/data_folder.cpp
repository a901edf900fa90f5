/*
 * Turns POSIX directory and file calls into a sorted listing or the full bytes of one file. A
 * listing is built in passes: collect the names, take each one's status through the still open
 * directory, then sort. The two functions share no state; one reports a failure as text in its
 * result, the other as an error code.
 */
#include "api/data_folder.hpp"

#include "core/system_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/unique_fd.hpp"

namespace defview {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string describeFailure(std::string_view operation, const std::string& path, int error) {
    std::string text(operation);
    text.push_back(' ');
    text.append(path);
    text.append(": ");
    text.append(systemErrorText(error));
    return text;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace


FolderListing listFolder(const std::string& folder) {
    FolderListing listing;
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
        listing.failure = describeFailure("open", folder, errno);
        return listing;
    }
    // Names are copied out because a later readdir may overwrite the entry it returned.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, so it
        // must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                listing.failure = describeFailure("readdir", folder, errno);
                return listing;
            }
            break;
        }
        if (!isDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
    }
    // This descriptor belongs to dir: it must not be closed separately, and dir must stay open
    // until the last fstatat.
    const int dirFd = ::dirfd(dir.get());
    listing.entries.reserve(names.size());
    for (std::string& name : names) {
        struct stat status {};
        if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed since the names were read
            listing.failure = describeFailure("lstat", folder + name, errno);
            // Drops the entries gathered so far, so a failed listing is never a partial one.
            listing.entries.clear();
            return listing;
        }
        listing.entries.push_back(FolderEntry{std::move(name), S_ISDIR(status.st_mode)});
    }
    dir.reset();
    // std::string compares bytes as unsigned char: "B.json" < "a.json" < "a.json.bak".
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return listing;
}

std::error_code readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    // Non-blocking so that opening a pipe cannot hang the request; regular files ignore the flag.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return {errno, std::generic_category()};
    struct stat status {};
    // Status is taken from the open descriptor, not the path, so the checks hold for the very file
    // that is read.
    if (::fstat(fd.get(), &status) != 0) return {errno, std::generic_category()};
    if (S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
    if (!S_ISREG(status.st_mode)) return {EINVAL, std::generic_category()};
    // One byte more than the size, so that the read that meets the end needs no new buffer.
    if (status.st_size > 0) content.reserve(static_cast<std::size_t>(status.st_size) + 1);
    for (;;) {
        const std::size_t used = content.size();
        std::size_t room = content.capacity() - used;
        // Reached when the size was reported too small or the file grew. A 100-byte file normally
        // never gets here: one read takes the 100 bytes and the next, into the spare room, returns
        // 0.
        if (room == 0) room = kReadChunk;
        content.resize(used + room);
        const ssize_t n = ::read(fd.get(), content.data() + used, room);
        if (n < 0) {
            // Saved before resize, which may change errno. The resize drops the unfilled room, so
            // a retry after EINTR continues at the same place.
            const int error = errno;
            content.resize(used);
            if (error == EINTR) continue;
            return {error, std::generic_category()};
        }
        content.resize(used + static_cast<std::size_t>(n));
        if (n == 0) return {};
    }
}

}  // namespace defview

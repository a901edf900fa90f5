#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_failure.hpp"
#include "base/shared_fd.hpp"
#include "base/unique_fd.hpp"

struct stat;

namespace defview {

// A file's modification time. The Unix epoch (and the zero value) count as unset.
struct FileTime {
    std::int64_t seconds = 0;      // since the Unix epoch, UTC
    std::int64_t nanoseconds = 0;  // sub-second part, 0..999999999

    bool isSet() const { return seconds != 0 || nanoseconds != 0; }
    bool operator==(const FileTime&) const = default;
};

struct FileStatus {
    std::string name;  // last element of the path it was opened under, not a link's target
    std::int64_t size = 0;
    bool isDirectory = false;
    bool isRegular = false;
    FileTime modified;
};

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;  // the entry's own type: a symbolic link is never a directory
};

// An open file or directory. Its descriptor and path may be held by others too (another request
// of the same pass, a body that streams it): the descriptor closes when the last holder lets go.
// Each File reads from its own position.
class File {
public:
    explicit File(SharedFd fd) : fd_(std::move(fd)) {}

    // A directory known without a descriptor of its own (through a page opened inside it): its
    // status says directory (name, no size or time).
    static File knownDirectory(std::string_view path);
    // A handle whose status was taken when it was opened.
    static File withStatus(SharedFd fd, const struct stat& status);
    // The status taken right after this handle was opened: status() gives it without a call.
    void keepStatus(const struct stat& status);

    void close() { fd_.reset(); }
    // Taken from the system once per handle; later calls give the same status.
    FileResult<FileStatus> status() const;
    // Up to `size` bytes; 0 at the end of the file.
    FileResult<std::size_t> read(char* data, std::size_t size);
    // Sets the read position to `offset` bytes from the start; a failure is returned.
    FileResult<std::int64_t> seek(std::int64_t offset);
    // Every entry but "." and "..", in the order the system gives them.
    FileResult<std::vector<DirectoryEntry>> readDirectory();

    // The descriptor with its path, for a body that streams it.
    const SharedFd& handle() const { return fd_; }
    const std::string& path() const { return fd_.path(); }

private:
    SharedFd fd_;
    mutable std::optional<FileStatus> status_;
    std::int64_t position_ = 0;
};

// Opens a path for reading. A path holding a NUL byte names no file the system could open: it fails with EINVAL instead of
// being cut short at the NUL.
FileResult<File> openForReading(const std::string& path);

// The whole content of the file at `path`, following symbolic links. Anything but a regular file
// fails (a directory with EISDIR, a pipe or device with EINVAL) rather than block or never end.
FileResult<std::string> readWholeFile(const std::string& path);
// The same for a file already open.
FileResult<std::string> readWholeFile(File& file);

// The last element of a path: "/" for slashes only, "." for the empty path.
std::string_view pathBase(std::string_view path);

// Reads `size` bytes at `offset` of `fd` into `data`, as many calls as it takes; fewer only at the
// end of the file or on a failure. Returns how many were read.
std::size_t readFullyAt(int fd, char* data, std::size_t size, std::int64_t offset);

}  // namespace defview

#include "base/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace defview {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

FileStatus statusFromStat(const std::string& path, const struct stat& st) {
    FileStatus status;
    status.name = std::string(pathBase(path));
    status.size = static_cast<std::int64_t>(st.st_size);
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.modified.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return status;
}

}  // namespace

FileResult<File> openForReading(const std::string& path) {
    if (path.find('\0') != std::string::npos) return failureFromErrno("open", EINVAL);
    // O_NONBLOCK: opening a FIFO must not wait for a writer and hold the request forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failureFromErrno("open", errno);
    return File(SharedFd(UniqueFd(fd), path));
}

File File::withStatus(SharedFd fd, const struct stat& st) {
    File file(std::move(fd));
    file.status_ = statusFromStat(file.path(), st);
    return file;
}


void File::keepStatus(const struct stat& st) { status_ = statusFromStat(path(), st); }

File File::knownDirectory(std::string_view path) {
    File directory(SharedFd(UniqueFd(), path));
    FileStatus& status = directory.status_.emplace();
    status.name = std::string(pathBase(directory.path()));
    status.isDirectory = true;
    return directory;
}

FileResult<FileStatus> File::status() const {
    // Only a successful fstat is stored; after a failure the next call asks the system again.
    if (status_) return *status_;
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0) return failureFromErrno("stat", errno);
    return status_.emplace(statusFromStat(path(), st));
}

FileResult<std::size_t> File::read(char* data, std::size_t size) {
    // The descriptor may be shared: each File reads from its own position.
    for (;;) {
        ssize_t n = ::pread(fd_.get(), data, size, static_cast<off_t>(position_));
        // Pipes have no offsets and refuse pread with ESPIPE, so they are read in sequence
        // instead.
        if (n < 0 && errno == ESPIPE) n = ::read(fd_.get(), data, size);
        if (n >= 0) {
            position_ += n;
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) return failureFromErrno("read", errno);
    }
}

FileResult<std::int64_t> File::seek(std::int64_t offset) {
    // lseek checks the offset (a negative one fails) and position_ changes only on success. Later
    // preads go by position_, not by the kernel's offset.
    off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return failureFromErrno("seek", errno);
    position_ = static_cast<std::int64_t>(at);
    return position_;
}

FileResult<std::vector<DirectoryEntry>> File::readDirectory() {
    // The stream gets its own descriptor, so closing it leaves this handle open.
    int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return failureFromErrno("readdirent", errno);
    // On success the stream owns `copy`; on failure it does not, so it is closed by hand, with
    // errno saved first because close may change it. A duplicated descriptor shares its directory
    // offset with the original, hence the rewind before reading.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        int code = errno;
        ::close(copy);
        return failureFromErrno("readdirent", code);
    }
    ::rewinddir(dir.get());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return failureFromErrno("readdirent", errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not report a type. The link itself is examined, not its target, so
        // a link to a directory still counts as no directory.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // removed while we were reading
                FileFailure failure = failureFromErrno("lstat", errno);
                failure.entry = name;
                return failure;
            }
            isDirectory = S_ISDIR(st.st_mode);
        }
        entries.push_back(DirectoryEntry{std::string(name), isDirectory});
    }
    return entries;
}

FileResult<std::string> readWholeFile(const std::string& path) {
    FileResult<File> opened = openForReading(path);
    if (!opened.ok()) return opened.error();
    return readWholeFile(opened.value());
}

FileResult<std::string> readWholeFile(File& file) {
    FileResult<FileStatus> status = file.status();
    if (!status.ok()) return status.error();
    // Tested before isRegular, which is false for a directory too and would turn EISDIR into
    // EINVAL.
    if (status.value().isDirectory) return failureFromErrno("read", EISDIR);
    if (!status.value().isRegular) return failureFromErrno("read", EINVAL);
    std::string content;
    // One byte more than the size, so that the read that meets the end needs no new buffer.
    if (status.value().size > 0) content.reserve(static_cast<std::size_t>(status.value().size) + 1);
    // For a 100-byte file the first read has room for at least 101 bytes and gets 100; the next
    // gets 0 and ends the loop. If the file grew meanwhile and the buffer is full, it is enlarged
    // by kReadChunk. A reported size of 0 is still read to the end.
    for (;;) {
        const std::size_t used = content.size();
        std::size_t room = content.capacity() - used;
        if (room == 0) room = kReadChunk;
        content.resize(used + room);
        FileResult<std::size_t> got = file.read(content.data() + used, room);
        if (!got.ok()) return got.error();
        content.resize(used + got.value());
        if (got.value() == 0) return content;
    }
}

// Trailing slashes go first: "a/b//" becomes "a/b" and gives "b". The result points into `path`,
// except for the two literals.
std::string_view pathBase(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::size_t readFullyAt(int fd, char* data, std::size_t size, std::int64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        // Asking for 100 bytes at offset 950 of a 1000-byte file gets 50, then 0, and returns 50.
        // A failure ends the loop the same way.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace defview

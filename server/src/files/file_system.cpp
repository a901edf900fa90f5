/*
 * Wraps the POSIX calls for opening, inspecting, reading and listing files, so that callers get
 * either a value or a FileFailure and never look at errno. openForReading yields a File that owns
 * its descriptor and remembers its path; later calls work on the descriptor and use the path
 * mainly for names and failure texts. The first successful status is kept in the File and reused.
 * Reads and seeks move the descriptor's one position, so their order matters.
 */
#include "files/file_system.hpp"

#include "core/system_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace defview {

namespace {

// The last element of the path, with slashes at the end ignored: "/a/b//" gives "b", "///" gives
// "/" and an empty path gives ".".
std::string baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return ".";
    if (path == "/") return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Codes other than the three tested keep the failure's default kind. The text reads as operation,
// path, then the system's message, as in "open /a/b: ...".
FileFailure failureFromErrno(std::string_view operation, std::string_view path, int code) {
    FileFailure failure;
    failure.code = code;
    if (code == ENOENT) {
        failure.kind = FailureKind::notFound;
    } else if (code == EACCES || code == EPERM) {
        failure.kind = FailureKind::permissionDenied;
    }
    failure.text.append(operation).append(" ").append(path).append(": ").append(systemErrorText(code));
    return failure;
}

Result<File> openForReading(const std::string& path) {
    // c_str() would end at an embedded NUL and a different, shorter path would be opened.
    if (path.find('\0') != std::string::npos) return failureFromErrno("open", path, EINVAL);
    // O_NONBLOCK: opening a FIFO must not wait for a writer and hold the request forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failureFromErrno("open", path, errno);
    return File(UniqueFd(fd), path);
}

Result<FileStatus> File::status() const {
    // Later calls repeat the first answer, even if the file has grown or changed since.
    if (status_) return *status_;
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0) return failureFromErrno("stat", path_, errno);
    // Filled in only after fstat succeeded, so a failure is not remembered and the next call tries
    // again.
    FileStatus& status = status_.emplace();
    status.name = baseName(path_);
    status.size = static_cast<std::int64_t>(st.st_size);
    status.isDirectory = S_ISDIR(st.st_mode);
    status.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.modified.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return status;
}

// May return fewer bytes than asked for, and 0 at the end of the file; only a read interrupted by
// a signal is repeated.
Result<std::size_t> File::read(char* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return failureFromErrno("read", path_, errno);
    }
}

Result<std::int64_t> File::seek(std::int64_t offset) {
    off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return failureFromErrno("seek", path_, errno);
    return static_cast<std::int64_t>(at);
}

Result<std::vector<DirectoryEntry>> File::readDirectory() {
    // The stream gets its own descriptor, so closing it leaves this handle open.
    int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return failureFromErrno("readdirent", path_, errno);
    // The stream owns the copy only once fdopendir succeeds, hence the explicit close on failure.
    // The copy shares its position with fd_, so without the rewind a second listing would start
    // where the first one ended.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
    if (!dir) {
        // Saved first, because close may overwrite errno.
        int code = errno;
        ::close(copy);
        return failureFromErrno("readdirent", path_, code);
    }
    ::rewinddir(dir.get());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error, and only a changed errno tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return failureFromErrno("readdirent", path_, errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems do not report the entry type, so it is looked up. Links are not
        // followed, which matches d_type: a link to a directory counts as no directory either way.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st{};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // removed while we were reading
                return failureFromErrno("lstat", std::string(path_).append("/").append(name), errno);
            }
            isDirectory = S_ISDIR(st.st_mode);
        }
        entries.push_back(DirectoryEntry{std::string(name), isDirectory});
    }
    return entries;
}

}  // namespace defview

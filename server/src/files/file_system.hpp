#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/unique_fd.hpp"
#include "files/file_time.hpp"

namespace defview {

// The three kinds of failure the answers tell apart; `text` is what the system said.
enum class FailureKind { notFound, permissionDenied, other };

struct FileFailure {
    FailureKind kind = FailureKind::other;
    int code = 0;      // errno of the failed call
    std::string text;  // e.g. "open data/x.json: No such file or directory"
};

// A failure from errno: ENOENT is not found, EACCES and EPERM are permission denied.
FileFailure failureFromErrno(std::string_view operation, std::string_view path, int code);

// A value or the failure that prevented it.
template <typename T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(FileFailure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const FileFailure& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, FileFailure> state_;
};

struct FileStatus {
    std::string name;  // last element of the path it was opened under, not a link's target
    std::int64_t size = 0;
    bool isDirectory = false;
    FileTime modified;
};

struct DirectoryEntry {
    std::string name;
    bool isDirectory = false;  // the entry's own type: a symbolic link is never a directory
};

// An open file or directory. Closed when it goes out of scope, or earlier by close().
class File {
public:
    File(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    void close() { fd_.reset(); }
    // Taken from the system once per handle; later calls give the same status.
    Result<FileStatus> status() const;
    // Up to `size` bytes; 0 at the end of the file.
    Result<std::size_t> read(char* data, std::size_t size);
    // Sets the read position to `offset` bytes from the start; a failure is returned.
    Result<std::int64_t> seek(std::int64_t offset);
    // Every entry but "." and "..", in the order the system gives them.
    Result<std::vector<DirectoryEntry>> readDirectory();

    // Hands the descriptor to a body that streams it; the File is closed afterwards.
    UniqueFd takeFd() { return std::move(fd_); }
    const std::string& path() const { return path_; }

    // A directory's index page opened while the directory was being opened, kept so that it
    // need not be opened a second time.
    void keepIndexPage(File index) { indexPage_ = std::make_unique<File>(std::move(index)); }
    std::unique_ptr<File> takeIndexPage() { return std::move(indexPage_); }

private:
    UniqueFd fd_;
    std::string path_;
    mutable std::optional<FileStatus> status_;
    std::unique_ptr<File> indexPage_;
};

// Opens a path for reading. A path holding a NUL byte names no file the system could open: it
// fails with EINVAL instead of being cut short at the NUL.
Result<File> openForReading(const std::string& path);

// Anything that opens slash-separated names.
class FileSystemInterface {
public:
    virtual ~FileSystemInterface() = default;
    virtual Result<File> open(std::string_view name) const = 0;
};

}  // namespace defview

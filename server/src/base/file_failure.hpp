#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace defview {

// The three kinds of failure the file answers tell apart.
enum class FailureKind { notFound, permissionDenied, other };

// A failed file-system call as a value: what a refusal needs (the kind) and what a log line needs
// (the call and errno), without a text made for every failure. The path is the caller's: it knows
// which file the work was for, and failureText() puts it in.
struct FileFailure {
    FailureKind kind = FailureKind::other;
    int code = 0;                // errno of the failed call
    std::string_view operation;  // the call as the text names it ("open", "read", "lstat"): a literal
    std::string entry;           // for a call on one entry of a directory being read: its name
};

// A failure from errno: ENOENT is not found, EACCES and EPERM are permission denied.
FileFailure failureFromErrno(std::string_view operation, int code);

// What the system said about the work on the file at `path`, e.g.
// "open data/x.json: no such file or directory" (the entry's path for a failure on an entry).
std::string failureText(const FileFailure& failure, std::string_view path);

// EMFILE or ENFILE: the process or the system had no descriptor to give. Such a failure says
// nothing about the path; it passes once descriptors are free again.
bool lacksDescriptors(int code);

// The result of file-system work.
template <typename T>
using FileResult = Result<T, FileFailure>;

}  // namespace defview

#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace defview {

// The three kinds of failure the file answers tell apart; `text` is what the system said.
enum class FailureKind { notFound, permissionDenied, other };

struct FileFailure {
    FailureKind kind = FailureKind::other;
    int code = 0;      // errno of the failed call
    std::string text;  // e.g. "open data/x.json: no such file or directory"
};

// A failure from errno: ENOENT is not found, EACCES and EPERM are permission denied.
FileFailure failureFromErrno(std::string_view operation, std::string_view path, int code);

// EMFILE or ENFILE: the process or the system had no descriptor to give. Such a failure says
// nothing about the path; it passes once descriptors are free again.
bool lacksDescriptors(int code);

// The result of file-system work.
template <typename T>
using FileResult = Result<T, FileFailure>;

}  // namespace defview

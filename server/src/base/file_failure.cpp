/*
 * Turns errno values into failure values, and builds their readable text only on request, with the
 * path supplied by the caller.
 */
#include "base/file_failure.hpp"

#include <cerrno>

#include "base/system_error.hpp"

namespace defview {

FileFailure failureFromErrno(std::string_view operation, int code) {
    FileFailure failure;
    failure.code = code;
    failure.operation = operation;
    if (code == ENOENT) {
        failure.kind = FailureKind::notFound;
    } else if (code == EACCES || code == EPERM) {
        failure.kind = FailureKind::permissionDenied;
    }
    return failure;
}

std::string failureText(const FileFailure& failure, std::string_view path) {
    std::string text(failure.operation);
    text.push_back(' ');
    text.append(path);
    if (!failure.entry.empty()) {
        // Path "data/" with entry "x" gives "data/x" without a doubled slash; "data" gives the
        // same.
        if (path.empty() || path.back() != '/') text.push_back('/');
        text.append(failure.entry);
    }
    text.append(": ").append(systemErrorText(failure.code));
    return text;
}

bool lacksDescriptors(int code) { return code == EMFILE || code == ENFILE; }

}  // namespace defview

#include "base/file_failure.hpp"

#include <cerrno>

#include "base/system_error.hpp"

namespace defview {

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

bool lacksDescriptors(int code) { return code == EMFILE || code == ENFILE; }

}  // namespace defview

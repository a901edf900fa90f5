#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace defview {

// The three kinds of failure the answers tell apart; `text` is what the system said.
enum class FailureKind { notFound, permissionDenied, other };

struct FileFailure {
    FailureKind kind = FailureKind::other;
    int code = 0;      // errno of the failed call
    std::string text;  // e.g. "open data/x.json: no such file or directory"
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

}  // namespace defview

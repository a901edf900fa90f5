#pragma once

#include <string>

#include "base/result.hpp"

namespace defview {

// A system call that failed: its name as log lines show it ("epoll_create1", "bind") and errno.
struct SystemFailure {
    std::string call;
    int code = 0;
};

// "CALL: TEXT", the errno text in lower case: "epoll_create1: too many open files".
std::string describe(const SystemFailure& failure);

// The result of work made of system calls.
template <typename T>
using SystemResult = Result<T, SystemFailure>;

}  // namespace defview

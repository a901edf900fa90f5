#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "serving/listener.hpp"

namespace defview {

// The first descriptor that a service manager passes (systemd's socket activation).
inline constexpr int kFirstPassedDescriptor = 3;

// How many sockets the variables pass to the process `self`: LISTEN_FDS when LISTEN_PID is
// exactly self's id and LISTEN_FDS a decimal of at least 1, otherwise 0 (unset, empty, another
// process's, not a number).
int passedSocketCount(std::string_view listenPid, std::string_view listenFds, pid_t self);

// Whether `fd` is a listening TCP socket (IPv4 or IPv6); the failure says what it is not:
// "LISTEN_FDS: descriptor 3 is not a listening TCP socket".
Result<Done, ListenFailure> checkListeningSocket(int fd);


// The listening socket a service manager passed: nothing when it passed none, otherwise the
// first passed descriptor, or why it cannot be served on. LISTEN_PID, LISTEN_FDS and
// LISTEN_FDNAMES are removed from the environment in every case, so that no child process takes
// them for its own. The socket is closed on exec.
std::optional<ListenResult> takeActivatedSocket();

}  // namespace defview

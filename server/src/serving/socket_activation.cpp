/*
 * Takes over a listening socket that the starting process left open, by the environment variables
 * of systemd's socket activation. They tell which process the descriptors are meant for and how
 * many there are; only when they fit this process is the first descriptor checked and handed on as
 * the listener. Otherwise the result is empty, which differs from a failed check.
 */
#include "serving/socket_activation.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace defview {

namespace {

// A decimal without sign or blanks that fits a long.
bool readDecimal(std::string_view text, long& value) {
    if (text.empty()) return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "3x" is caught by the end pointer;
    // it accepts a minus sign, so that is refused separately.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && text.front() != '-';
}

int socketOption(int fd, int name) {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, name, &value, &length) != 0) return -1;
    return value;
}

std::string_view environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

int passedSocketCount(std::string_view listenPid, std::string_view listenFds, pid_t self) {
    long pid = 0;
    long count = 0;
    // Variables inherited from a parent they were meant for carry another pid and count as nothing
    // passed.
    if (!readDecimal(listenPid, pid) || pid != static_cast<long>(self)) return 0;
    if (!readDecimal(listenFds, count) || count < 1 || count > 1024) return 0;
    return static_cast<int>(count);
}

Result<Done, ListenFailure> checkListeningSocket(int fd) {
    const int family = socketOption(fd, SO_DOMAIN);
    // A failed query gives -1, which equals none of the wanted values, so a closed descriptor is
    // refused here too.
    if (socketOption(fd, SO_TYPE) != SOCK_STREAM || socketOption(fd, SO_ACCEPTCONN) != 1 ||
        (family != AF_INET && family != AF_INET6)) {
        return ListenFailure{"LISTEN_FDS: descriptor " + std::to_string(fd) + " is not a listening TCP socket"};
    }
    return Done{};
}

std::optional<ListenResult> takeActivatedSocket() {
    const int count = passedSocketCount(environmentText("LISTEN_PID"), environmentText("LISTEN_FDS"), ::getpid());
    // Removed whatever the count, so that child processes do not inherit them.
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) ::unsetenv(name);
    if (count == 0) return std::nullopt;
    Result<Done, ListenFailure> checked = checkListeningSocket(kFirstPassedDescriptor);
    if (!checked.ok()) return ListenResult(checked.error());
    ::fcntl(kFirstPassedDescriptor, F_SETFD, FD_CLOEXEC);
    return ListenResult(UniqueFd(kFirstPassedDescriptor));
}

}  // namespace defview

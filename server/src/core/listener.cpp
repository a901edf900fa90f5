/*
 * Turns the text of a port into a listening TCP socket. The text is first resolved to a number,
 * either from its digits or by looking it up as a name in a services file. An IPv6 socket that
 * also takes IPv4 clients is tried next, and a plain IPv4 socket replaces it when the host turns
 * out to have no usable IPv6. Failures travel back as values: the socket helpers report which call
 * failed with its errno, and openListener turns that into the message its caller gets.
 */
#include "core/listener.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/file.hpp"
#include "base/system_error.hpp"
#include "base/text.hpp"

namespace defview {

namespace {

// A run of decimal digits. Once the value passes `limit` it stops growing (any value above
// `limit` is reported), so no length of input can overflow.
std::optional<std::int64_t> parseDigits(std::string_view digits, std::int64_t limit) {
    // Without this an empty text would read as 0. The lone "+" that resolvePort strips down to
    // nothing ends here too.
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        // With a limit of 100, "12345" goes 1, 12, 123 and stays at 123. The remaining characters
        // are still checked, so "123x" gives no number however large the value already is.
        if (value <= limit) value = value * 10 + (c - '0');
    }
    return value;
}

// The next blank-separated field of `line` from `pos` on; empty at the end.
std::string_view nextField(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isAsciiSpace(line[pos])) ++pos;
    // At the end of the line start equals line.size(), which substr accepts, so the result is an
    // empty view and not an exception.
    std::size_t start = pos;
    while (pos < line.size() && !isAsciiSpace(line[pos])) ++pos;
    return line.substr(start, pos - start);
}


int systemBacklog() {
    FileResult<std::string> text = readWholeFile(std::string(kSomaxconnPath));
    return text.ok() ? backlogFromText(text.value()) : kDefaultBacklog;
}

// The system call that failed while a listening socket was made.
enum class SocketCall { none, socket, setsockopt, bind };

std::string_view callName(SocketCall call) {
    switch (call) {
        case SocketCall::socket: return "socket";
        case SocketCall::setsockopt: return "setsockopt";
        case SocketCall::bind: return "bind";
        case SocketCall::none: break;
    }
    return {};
}

// Either fd holds the socket, or failedCall and error say what went wrong.
struct SocketResult {
    UniqueFd fd;
    SocketCall failedCall = SocketCall::none;
    int error = 0;
};

// Has to run straight after the failing call. errno is copied while the return value is built,
// before the caller's locals are destroyed, so their destructors cannot change the error reported.
SocketResult failed(SocketCall call) { return {UniqueFd{}, call, errno}; }

SocketResult makeDualStackSocket(int port) {
    UniqueFd fd{::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd) return failed(SocketCall::socket);
    // Turning IPV6_V6ONLY off lets IPv4 clients in as IPv4-mapped addresses. It is set explicitly
    // because the system default can be either way, and it has to happen before bind.
    int off = 0;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return failed(SocketCall::setsockopt);
    // Lets a restarted server bind while connections of the previous run are still in TIME_WAIT.
    // It counts only when set before bind.
    int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed(SocketCall::setsockopt);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    // Port 0 is valid here and makes the kernel choose a free port.
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed(SocketCall::bind);
    return {std::move(fd), SocketCall::none, 0};
}

SocketResult makeIpv4Socket(int port) {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd) return failed(SocketCall::socket);
    int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed(SocketCall::setsockopt);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed(SocketCall::bind);
    return {std::move(fd), SocketCall::none, 0};
}

// Whether an IPv6 failure means the host has no usable IPv6 (then IPv4 alone serves).
bool noIpv6(const SocketResult& result) {
    switch (result.failedCall) {
        case SocketCall::socket: return result.error == EAFNOSUPPORT || result.error == EPROTONOSUPPORT;
        case SocketCall::setsockopt: return true;  // no IPv4-mapped addresses on this host
        // The address family exists but its wildcard address cannot be used. A port already in use
        // gives EADDRINUSE, which is not listed, so it is reported and not retried over IPv4.
        case SocketCall::bind: return result.error == EADDRNOTAVAIL;
        case SocketCall::none: break;
    }
    return false;
}

}  // namespace

// The first tcp line that carries the name, as service name or alias, decides. With "http 80/tcp
// www", both "http" and "www" give 80; a name not found gives -1.
int findServicePort(std::string_view servicesText, std::string_view name) {
    if (name.empty()) return -1;
    std::size_t lineStart = 0;
    while (lineStart < servicesText.size()) {
        std::size_t lineEnd = servicesText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = servicesText.size();
        std::string_view line = servicesText.substr(lineStart, lineEnd - lineStart);
        // Moved on before the tests below, so that each continue goes to the next line. A last
        // line without a newline sets this past the end and the loop stops.
        lineStart = lineEnd + 1;
        line = line.substr(0, line.find('#'));

        // name port/protocol [aliases...]
        std::size_t pos = 0;
        std::string_view serviceName = nextField(line, pos);
        std::string_view portAndProtocol = nextField(line, pos);
        std::size_t slash = portAndProtocol.find('/');
        if (serviceName.empty() || slash == std::string_view::npos) continue;
        if (portAndProtocol.substr(slash + 1) != "tcp") continue;
        std::optional<std::int64_t> port = parseDigits(portAndProtocol.substr(0, slash), kMaxPort);
        // parseDigits reports a value above the limit instead of refusing it, so the range needs
        // its own test.
        if (!port || *port > kMaxPort) continue;
        bool matches = serviceName == name;
        for (std::string_view alias = nextField(line, pos); !matches && !alias.empty(); alias = nextField(line, pos)) {
            matches = alias == name;
        }
        if (matches) return static_cast<int>(*port);
    }
    return -1;
}

// A non-empty error is the only sign of failure, since port 0 is also the good result for an empty
// text. "8080" and "+8080" both give 8080.
PortResult resolvePort(std::string_view portText, std::string_view servicesPath) {
    if (portText.empty()) return {0, {}};
    if (portText.find(':') != std::string_view::npos) {
        return {0, "listen tcp: address :" + std::string(portText) + ": too many colons in address"};
    }
    std::string_view digits = portText[0] == '+' ? portText.substr(1) : portText;
    if (std::optional<std::int64_t> number = parseDigits(digits, kMaxPort)) {
        if (*number > kMaxPort) return {0, "listen tcp: address " + std::string(portText) + ": invalid port"};
        return {static_cast<int>(*number), {}};
    }
    // Text that is not all digits, such as "http" or "80a", is taken as a service name. An
    // unreadable services file ends as an unknown port.
    FileResult<std::string> services = readWholeFile(std::string(servicesPath));
    int port = services.ok() ? findServicePort(services.value(), portText) : -1;
    if (port < 0) return {0, "listen tcp: address tcp/" + std::string(portText) + ": unknown port"};
    return {port, {}};
}

int backlogFromText(std::string_view somaxconnText) {
    std::size_t pos = 0;
    std::string_view field = nextField(somaxconnText, pos);
    std::optional<std::int64_t> value = parseDigits(field, INT_MAX);
    if (!value || *value == 0) return kDefaultBacklog;
    // For "99999999999" parseDigits stops at 9999999999, which fits 64 bits but not an int, so the
    // result is clamped to 2147483647.
    return *value > INT_MAX ? INT_MAX : static_cast<int>(*value);
}

ListenResult openListener(std::string_view portText) {
    PortResult port = resolvePort(portText);
    if (!port.error.empty()) return {UniqueFd{}, std::move(port.error)};
    std::string prefix = "listen tcp :" + std::to_string(port.port) + ": ";

    SocketResult socket = makeDualStackSocket(port.port);
    // The second result replaces the first, so a failure after the fallback is reported with the
    // IPv4 error.
    if (!socket.fd && noIpv6(socket)) socket = makeIpv4Socket(port.port);
    if (!socket.fd) return {UniqueFd{}, prefix + std::string(callName(socket.failedCall)) + ": " + systemErrorText(socket.error)};

    if (::listen(socket.fd.get(), systemBacklog()) != 0) {
        return {UniqueFd{}, prefix + "listen: " + systemErrorText(errno)};
    }
    return {std::move(socket.fd), {}};
}

}  // namespace defview

/*
 * Turns a port text into a listening TCP socket. The text becomes a number either directly or
 * through the services file, then an IPv6 socket that also takes IPv4 is bound to it, and an IPv4
 * socket is tried only when the failure shows that the host cannot do this. Listening comes last,
 * with a queue length read from the kernel's own setting. The first step that fails for good ends
 * the work with a complete message for the log.
 */
#include "serving/listener.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/file.hpp"
#include "base/system_failure.hpp"
#include "base/text.hpp"

namespace defview {

namespace {

// A run of decimal digits. Once the value passes `limit` it stops growing (any value above
// `limit` is reported), so no length of input can overflow.
std::optional<std::int64_t> parseDigits(std::string_view digits, std::int64_t limit) {
    // Without this, a lone "+" in a port text would count as port 0.
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        // With a limit of 65535, "700000" stops growing at 70000. The remaining characters are
        // still checked, so "70000x" is no number at all rather than one too large.
        if (value <= limit) value = value * 10 + (c - '0');
    }
    return value;
}

// The next blank-separated field of `line` from `pos` on; empty at the end.
std::string_view nextField(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isAsciiSpace(line[pos])) ++pos;
    std::size_t start = pos;
    while (pos < line.size() && !isAsciiSpace(line[pos])) ++pos;
    return line.substr(start, pos - start);
}


int systemBacklog() {
    FileResult<std::string> text = readWholeFile(std::string(kSomaxconnPath));
    return text.ok() ? backlogFromText(text.value()) : kDefaultBacklog;
}

// Reads errno, so it must come straight after the failed call, before another call can overwrite
// it.
SystemFailure failed(const char* call) { return SystemFailure{call, errno}; }

SystemResult<UniqueFd> makeDualStackSocket(int port) {
    UniqueFd fd{::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd) return failed("socket");
    int off = 0;
    // Set before bind and not left to the default, which a system setting can turn to IPv6 only.
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return failed("setsockopt");
    int on = 1;
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed("setsockopt");
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    // The cast loses nothing, as resolvePort gives only 0 to 65535; with 0 the kernel picks a free
    // port.
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed("bind");
    return fd;
}

SystemResult<UniqueFd> makeIpv4Socket(int port) {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd) return failed("socket");
    int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return failed("setsockopt");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed("bind");
    return fd;
}

// Whether an IPv6 failure means the host has no usable IPv6 (then IPv4 alone serves).
bool noIpv6(const SystemFailure& failure) {
    if (failure.call == "socket") return failure.code == EAFNOSUPPORT || failure.code == EPROTONOSUPPORT;
    if (failure.call == "setsockopt") return true;  // no IPv4-mapped addresses on this host
    // A port already in use (EADDRINUSE) is not among these: it is reported, with no try over
    // IPv4.
    return failure.call == "bind" && failure.code == EADDRNOTAVAIL;
}

}  // namespace

int findServicePort(std::string_view servicesText, std::string_view name) {
    if (name.empty()) return -1;
    std::size_t lineStart = 0;
    while (lineStart < servicesText.size()) {
        std::size_t lineEnd = servicesText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = servicesText.size();
        std::string_view line = servicesText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // Without a '#', find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));

        // name port/protocol [aliases...]
        std::size_t pos = 0;
        // For "http 80/tcp www" the two fields are "http" and "80/tcp", and pos is left before
        // "www" for the alias loop below.
        std::string_view serviceName = nextField(line, pos);
        std::string_view portAndProtocol = nextField(line, pos);
        std::size_t slash = portAndProtocol.find('/');
        if (serviceName.empty() || slash == std::string_view::npos) continue;
        if (portAndProtocol.substr(slash + 1) != "tcp") continue;
        std::optional<std::int64_t> port = parseDigits(portAndProtocol.substr(0, slash), kMaxPort);
        // parseDigits also returns values above the limit, hence the second test. A bad line is
        // skipped and the search goes on.
        if (!port || *port > kMaxPort) continue;
        bool matches = serviceName == name;
        // Reads aliases until one matches or an empty field marks the end of the line.
        for (std::string_view alias = nextField(line, pos); !matches && !alias.empty(); alias = nextField(line, pos)) {
            matches = alias == name;
        }
        if (matches) return static_cast<int>(*port);
    }
    return -1;
}

PortResult resolvePort(std::string_view portText, std::string_view servicesPath) {
    if (portText.empty()) return 0;
    if (portText.find(':') != std::string_view::npos) {
        return ListenFailure{"listen tcp: address :" + std::string(portText) + ": too many colons in address"};
    }
    // Only one sign is dropped: "+80" is 80, while "-1" and "++80" are not digits and are looked
    // up as service names.
    std::string_view digits = portText[0] == '+' ? portText.substr(1) : portText;
    if (std::optional<std::int64_t> number = parseDigits(digits, kMaxPort)) {
        // A number out of range, such as 65536, fails here and is never tried as a service name.
        if (*number > kMaxPort) return ListenFailure{"listen tcp: address " + std::string(portText) + ": invalid port"};
        return static_cast<int>(*number);
    }
    FileResult<std::string> services = readWholeFile(std::string(servicesPath));
    // A services file that cannot be read ends like a name that is not in it: unknown port.
    int port = services.ok() ? findServicePort(services.value(), portText) : -1;
    if (port < 0) return ListenFailure{"listen tcp: address tcp/" + std::string(portText) + ": unknown port"};
    return port;
}

int backlogFromText(std::string_view somaxconnText) {
    std::size_t pos = 0;
    std::string_view field = nextField(somaxconnText, pos);
    std::optional<std::int64_t> value = parseDigits(field, INT_MAX);
    if (!value || *value == 0) return kDefaultBacklog;
    // "3000000000" fits the 64-bit value but not the int that listen takes, so it becomes INT_MAX.
    return *value > INT_MAX ? INT_MAX : static_cast<int>(*value);
}

ListenResult openListener(std::string_view portText) {
    PortResult port = resolvePort(portText);
    if (!port.ok()) return port.error();
    // Shows the resolved number, not the text given: a service name found at port 80 appears as
    // ":80".
    const std::string prefix = "listen tcp :" + std::to_string(port.value()) + ": ";

    SystemResult<UniqueFd> socket = makeDualStackSocket(port.value());
    // The second result replaces the first, so when IPv4 fails too, its failure is the one
    // reported.
    if (!socket.ok() && noIpv6(socket.error())) socket = makeIpv4Socket(port.value());
    if (!socket.ok()) return ListenFailure{prefix + describe(socket.error())};

    if (::listen(socket.value().get(), systemBacklog()) != 0) return ListenFailure{prefix + describe(failed("listen"))};
    // A connection is handed to accept once its first bytes are here, so that the read after the
    // accept finds the request instead of a wait for it; one that sends nothing is handed on
    // after about a second. Serving works the same without it.
    int deferSeconds = kDeferAcceptSeconds;
    ::setsockopt(socket.value().get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    return std::move(socket).value();
}

}  // namespace defview

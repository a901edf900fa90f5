#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace defview {

inline constexpr std::string_view kServicesPath = "/etc/services";
inline constexpr std::string_view kSomaxconnPath = "/proc/sys/net/core/somaxconn";
inline constexpr int kDefaultBacklog = 128;
inline constexpr int kMaxPort = 65535;
// How long a connection that sent nothing yet waits before accept sees it.
inline constexpr int kDeferAcceptSeconds = 1;

// Why there is no listening socket: the whole message, as the fatal log line shows it
// ("listen tcp: address tcp/x: unknown port", "listen tcp :8080: bind: address already in use").
struct ListenFailure {
    std::string message;
};

using PortResult = Result<int, ListenFailure>;
using ListenResult = Result<UniqueFd, ListenFailure>;

// The port of a port text: a decimal number with an optional "+" (0..65535), the empty text as 0,
// anything else a tcp service name from the services file.
PortResult resolvePort(std::string_view portText, std::string_view servicesPath = kServicesPath);

// The port of a tcp service name or alias in the text of a services file, -1 when absent.
int findServicePort(std::string_view servicesText, std::string_view name);

// The listen queue length from the text of the somaxconn file: its first number, or
// kDefaultBacklog when there is none or it is 0.
int backlogFromText(std::string_view somaxconnText);

// A TCP socket listening on every local address at the port of `portText`: one IPv6 socket that
// also takes IPv4 connections, or an IPv4 socket where the host has no IPv6. Accept sees a
// connection once its first bytes came, or kDeferAcceptSeconds after it was made.
ListenResult openListener(std::string_view portText);

}  // namespace defview

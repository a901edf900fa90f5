/*
 * Checks the taking over of a listening socket that another process has opened and announced
 * through environment variables. The steps are tested one by one: the count is read from the
 * variable texts, a descriptor is checked to be a listening TCP socket, and the variables are
 * removed.
 */
#include "serving/endpoint_text.hpp"
#include "serving/socket_activation.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace defview {
namespace {

TEST(SocketActivation, TheVariablesMustNameThisProcessAndAtLeastOneSocket) {
    struct Case {
        std::string pid;
        std::string fds;
        int count;
    };
    // The process number is compared as a number but written in digits only: "04242" matches 4242,
    // while "+4242" and "4242 " do not. Every mismatch or malformed text gives a count of 0.
    const std::vector<Case> cases = {
        {"4242", "1", 1},  {"4242", "2", 2},    {"", "", 0},     {"4242", "", 0},   {"", "1", 0},
        {"4243", "1", 0},  {"4242", "0", 0},    {"4242", "-1", 0}, {"4242", "x", 0}, {"4242 ", "1", 0},
        {"+4242", "1", 0}, {"04242", "1", 1},   {"4242", "1x", 0}, {"99999999999999999999", "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid + " / " + c.fds);
        EXPECT_EQ(passedSocketCount(c.pid, c.fds, 4242), c.count);
    }
}

// A socket of the given type bound to a free loopback port, listening when asked.
UniqueFd loopbackSocket(int type, bool listening) {
    UniqueFd fd{::socket(AF_INET, type | SOCK_CLOEXEC, 0)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An empty owner stands for any failure, which the caller's ASSERT_TRUE catches.
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    if (listening && ::listen(fd.get(), 4) != 0) return {};
    return fd;
}

TEST(SocketActivation, OnlyAListeningTcpSocketIsServedAndItsPortIsRead) {
    UniqueFd listening = loopbackSocket(SOCK_STREAM, true);
    UniqueFd bound = loopbackSocket(SOCK_STREAM, false);
    UniqueFd datagram = loopbackSocket(SOCK_DGRAM, false);
    ASSERT_TRUE(listening && bound && datagram);
    EXPECT_TRUE(checkListeningSocket(listening.get()).ok());
    EXPECT_GT(localPort(listening.get()), 0);
    // A stream socket that does not listen, a datagram socket, standard error and an invalid
    // number all get the same message.
    for (int fd : {bound.get(), datagram.get(), STDERR_FILENO, -1}) {
        SCOPED_TRACE(fd);
        Result<Done, ListenFailure> checked = checkListeningSocket(fd);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().message, "LISTEN_FDS: descriptor " + std::to_string(fd) + " is not a listening TCP socket");
    }
    EXPECT_EQ(localPort(-1), -1);
}

TEST(SocketActivation, TheVariablesAreRemovedAlsoWhenTheyAreForAnotherProcess) {
    ::setenv("LISTEN_PID", std::to_string(::getpid() + 1).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_FDNAMES", "http", 1);
    // The process number is one too high, so no socket is taken, but variables left in place would
    // be inherited by child processes.
    EXPECT_FALSE(takeActivatedSocket().has_value());
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    }
}

}  // namespace
}  // namespace defview

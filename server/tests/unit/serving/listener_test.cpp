/*
 * Checks how a port text becomes a number, how a backlog is read from text, and how an opened
 * listener behaves. The port tests start with a pure lookup in a fixed services text and go on to
 * resolvePort, which reads the same text from a file the fixture writes. The socket tests open
 * real listeners on this host and probe them over loopback, and the privileged port test skips
 * itself where the bind would be allowed.
 */
#include "serving/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace defview {
namespace {

// The lines differ in what a parser can trip over: tabs or runs of spaces, aliases, trailing
// comments, a name with only a udp entry, a name whose tcp entry follows its udp one, a port that
// is no number and a port above 65535.
constexpr std::string_view kServices =
    "# Network services\n"
    "tcpmux\t\t1/tcp\t\t\t\t# TCP port service multiplexer\n"
    "http\t\t80/tcp\t\twww\t\t# WorldWideWeb HTTP\n"
    "syslog\t\t514/udp\n"
    "both\t\t600/udp\n"
    "both\t\t601/tcp\n"
    "   spaced   7070/tcp   alias-one  alias-two   \n"
    "broken\t\tnot-a-port/tcp\n"
    "huge\t\t70000/tcp\n"
    "last\t\t9999/tcp";  // no line feed at the end

TEST(ServicesFile, FindsTcpNamesAndAliases) {
    // -1 means not found. Matching is exact in case, so "HTTP" misses where "http" hits. "both"
    // gives 601 because its 600 entry is udp, and "Network" stands only in a comment.
    const std::vector<std::pair<std::string_view, int>> cases = {
        {"tcpmux", 1},    {"http", 80},       {"www", 80},       {"both", 601},   {"spaced", 7070},
        {"alias-two", 7070}, {"last", 9999}, {"syslog", -1},     {"HTTP", -1},    {"broken", -1},
        {"huge", -1},     {"TCP", -1},        {"Network", -1},   {"", -1},        {"80/tcp", -1},
    };
    for (const auto& [name, port] : cases) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(findServicePort(kServices, name), port);
    }
}

class PortText : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "services";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test reads it.
        std::ofstream(path_) << kServices;
    }
    test_support::TempDir dir_;
    std::string path_;
};

TEST_F(PortText, ResolvesNumbersNamesAndRefusesTheRest) {
    struct Case {
        std::string_view text;
        int port;
        std::string_view error;
    };
    // Digits with at most one leading plus count as a number, and one out of range is quoted as
    // written, so "+99999" keeps its sign. Other texts are treated as names, which is why "-1" and
    // " 80" end as unknown ports. A colon has its own error, with the text placed after another
    // colon: ":8080" shows as "::8080".
    const std::vector<Case> cases = {
        {"", 0, ""},
        {"8080", 8080, ""},
        {"+8080", 8080, ""},
        {"0", 0, ""},
        {"65535", 65535, ""},
        {"008080", 8080, ""},
        {"http", 80, ""},
        {"www", 80, ""},
        {"65536", 0, "listen tcp: address 65536: invalid port"},
        {"99999", 0, "listen tcp: address 99999: invalid port"},
        {"+99999", 0, "listen tcp: address +99999: invalid port"},
        {"99999999999999999999999999", 0, "listen tcp: address 99999999999999999999999999: invalid port"},
        {"abc", 0, "listen tcp: address tcp/abc: unknown port"},
        {"-trace", 0, "listen tcp: address tcp/-trace: unknown port"},
        {"-1", 0, "listen tcp: address tcp/-1: unknown port"},
        {"+", 0, "listen tcp: address tcp/+: unknown port"},
        {"++80", 0, "listen tcp: address tcp/++80: unknown port"},
        {" 80", 0, "listen tcp: address tcp/ 80: unknown port"},
        {"80 ", 0, "listen tcp: address tcp/80 : unknown port"},
        {"syslog", 0, "listen tcp: address tcp/syslog: unknown port"},
        {":8080", 0, "listen tcp: address ::8080: too many colons in address"},
        {"127.0.0.1:8080", 0, "listen tcp: address :127.0.0.1:8080: too many colons in address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        PortResult result = resolvePort(c.text, path_);
        // An unexpected success compares as an empty message, so it fails here without asking a
        // good result for its error.
        EXPECT_EQ(result.ok() ? "" : result.error().message, c.error);
        if (c.error.empty() && result.ok()) {
            EXPECT_EQ(result.value(), c.port);
        }
    }
}

// Without the file only names are lost: a number still resolves.
TEST_F(PortText, NameWithoutServicesFileIsUnknown) {
    EXPECT_EQ(resolvePort("http", path_ + ".missing").error().message, "listen tcp: address tcp/http: unknown port");
    EXPECT_EQ(resolvePort("80", path_ + ".missing").value(), 80);
}

TEST(Backlog, FirstNumberOrTheDefault) {
    // Only the first number counts. Zero or no number gives the default, while a number too large
    // for an int is held at the largest int.
    const std::vector<std::pair<std::string_view, int>> cases = {
        {"4096\n", 4096}, {"  17 18\n", 17},          {"0\n", kDefaultBacklog}, {"", kDefaultBacklog},
        {"x\n", kDefaultBacklog}, {"99999999999999999999\n", 2147483647},
    };
    for (const auto& [text, backlog] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(backlogFromText(text), backlog);
    }
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // An empty port text leaves the choice of port to the system, so the test has to ask the
    // socket for it. The family that is filled in decides which structure holds the port.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

bool connects(int family, const char* loopback, int port) {
    UniqueFd fd{::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!fd) return false;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET6, loopback, &a6->sin6_addr);
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, loopback, &a4->sin_addr);
        length = sizeof *a4;
    }
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0;
}

TEST(ListenerSocket, ListensOnEveryAddressAndRefusesASecondListener) {
    ListenResult first = openListener("");
    ASSERT_TRUE(first.ok()) << first.error().message;
    int port = boundPort(first.value().get());
    ASSERT_GT(port, 0);

    int reuse = 0;
    socklen_t size = sizeof reuse;
    ASSERT_EQ(::getsockopt(first.value().get(), SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
    EXPECT_EQ(reuse, 1);
    int deferSeconds = 0;
    size = sizeof deferSeconds;
    ASSERT_EQ(::getsockopt(first.value().get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, &size), 0);
    // The kernel may round this time to its retransmission steps, so the exact number of seconds
    // cannot be relied on.
    EXPECT_GT(deferSeconds, 0);

    // The connections wait in the listen queue; nobody accepts them.
    EXPECT_TRUE(connects(AF_INET, "127.0.0.1", port));
    // Where the host has no IPv6 this socket cannot be made, and the IPv6 connection is left out.
    UniqueFd probe{::socket(AF_INET6, SOCK_STREAM, 0)};
    if (probe) {
        EXPECT_TRUE(connects(AF_INET6, "::1", port));
    }

    const std::string inUse = "listen tcp :" + std::to_string(port) + ": bind: address already in use";
    for (const std::string& text : {std::to_string(port), "+" + std::to_string(port)}) {  // the number, not the text
        // The first listener is still open here. SO_REUSEADDR does not let two sockets listen on
        // one port on Linux, so bind fails for both spellings.
        ListenResult second = openListener(text);
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().message, inUse);
    }
}

TEST(ListenerSocket, PrivilegedPortWithoutTheRight) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may bind port 80";
    ListenResult result = openListener("80");
    // A lowered limit for privileged ports shows only once the bind succeeds, so this skip has to
    // come after the attempt.
    if (result.ok()) GTEST_SKIP() << "this host lets anyone bind port 80";
    EXPECT_EQ(result.error().message, "listen tcp :80: bind: permission denied");
}

}  // namespace
}  // namespace defview

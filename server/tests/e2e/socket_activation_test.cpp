// Socket activation: started by systemd-socket-activate, the server serves the socket it is
// passed instead of opening its port, and its serving line names that socket's port; variables
// meant for another process are ignored, and a passed descriptor that is no listening socket is
// a fatal start-up failure.

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using e2e::ScratchDir;
using e2e::ServerProcess;

// The answer to a GET of the greeting, retried while the port does not yet listen.
std::optional<e2e::Response> greetingWithin(int port, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto answer = e2e::get(port, "/api/")) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(SocketActivation, ThePassedSocketIsServedAndNamedInTheServingLine) {
    if (::access("/usr/bin/systemd-socket-activate", X_OK) != 0) {
        GTEST_SKIP() << "systemd-socket-activate is missing: scripts/install-deps.sh package";
    }
    ScratchDir dir;
    const int port = e2e::freePort();
    // The port option names no port at all: only the passed socket can be served.
    ServerProcess server = ServerProcess::launch(
        dir.path(), {"-p", "no-such-service"}, false,
        {"/usr/bin/systemd-socket-activate", "-l", "127.0.0.1:" + std::to_string(port)});
    std::optional<e2e::Response> answer = greetingWithin(port, std::chrono::seconds(10));
    ASSERT_TRUE(answer) << server.stderrText();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "<h1>Welcome to my web server!</h1>");
    EXPECT_TRUE(server.waitForLog("Serving on HTTP port: " + std::to_string(port) + "\n")) << server.stderrText();
    EXPECT_EQ(server.stderrText().find("listen tcp"), std::string::npos) << server.stderrText();
}

TEST(SocketActivation, VariablesForAnotherProcessOrWithoutASocketAtDescriptorThree) {
    ScratchDir dir;
    // sh sets the variables for its own id, which the server keeps when sh execs it.
    const std::vector<std::string> ownVariables = {"sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\" 3<&-"};
    ServerProcess noSocket = ServerProcess::launch(dir.path(), {"-p", "0"}, false, ownVariables);
    EXPECT_EQ(noSocket.waitExit(std::chrono::seconds(10)), 1);
    EXPECT_NE(noSocket.stderrText().find("LISTEN_FDS: descriptor 3 is not a listening TCP socket\n"), std::string::npos)
        << noSocket.stderrText();
    EXPECT_EQ(noSocket.stderrText().find("Serving on HTTP port"), std::string::npos) << noSocket.stderrText();

    // Meant for the process that started the server (its parent): the server opens its own port.
    ServerProcess other = ServerProcess::startThrough({"sh", "-c", "LISTEN_PID=$PPID LISTEN_FDS=1 exec \"$0\" \"$@\""},
                                                      dir.path());
    std::optional<e2e::Response> answer = e2e::get(other.port(), "/api/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(other.waitForLog("Serving on HTTP port: " + std::to_string(other.port()) + "\n"));
}

}  // namespace

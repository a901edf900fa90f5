// Accepting at the descriptor limit: idle connections, longest idle first, make room for the
// clients waiting, and connections in the middle of a request or an answer are never cut; when
// nothing can be closed, the failure is logged and retried with a growing delay, and the server
// serves again once descriptors are free.

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

const std::string kRequest = "GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n";
// A request begun: its last line is still to come.
const std::string kBegun = "GET /api/ HTTP/1.1\r\nHost: x\r\n";

// Leaves the server room for a few connections only (the soft limit; the hard one stays).
rlimit lowerLimit(const e2e::ServerProcess& server, int room) {
    rlimit old{};
    EXPECT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit limit{static_cast<rlim_t>(server.openDescriptors() + room), old.rlim_max};
    EXPECT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    return old;
}

// True once the server has sent the first byte of an answer, which stays unread.
bool answerBegun(const e2e::Client& client) {
    pollfd ready{client.fd(), POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 5000) == 1 && ::recv(client.fd(), &byte, 1, MSG_PEEK) == 1;
}

TEST(AcceptRetry, NothingToCloseIsLoggedAndServingResumes) {
    e2e::ScratchDir dir;
    e2e::ServerProcess server = e2e::ServerProcess::start(dir.path());
    // The listener accepts before the threads are up; an answer shows that serving has begun, so
    // that every descriptor of the threads is counted.
    ASSERT_TRUE(e2e::get(server.port(), "/api/"));
    const rlimit old = lowerLimit(server, 4);

    // Every connection is in the middle of a request: connect until the server runs out of
    // descriptors (bounded).
    const std::string retryLine = "http: Accept error: accept tcp [::]:" + std::to_string(server.port()) +
                                  ": accept4: too many open files; retrying in 5ms";
    std::vector<std::unique_ptr<e2e::Client>> clients;
    for (int i = 0; i < 64 && !server.waitForLog(retryLine, std::chrono::milliseconds(50)); ++i) {
        clients.push_back(std::make_unique<e2e::Client>(server.port()));
        ASSERT_TRUE(clients.back()->send(kBegun));
    }
    ASSERT_TRUE(server.waitForLog(retryLine)) << server.stderrText();
    EXPECT_TRUE(server.waitForLog("; retrying in 10ms"));
    EXPECT_EQ(server.stderrText().find("idle connection"), std::string::npos) << server.stderrText();

    // None was cut: the first one's request is answered.
    ASSERT_TRUE(clients.front()->send("\r\n"));
    std::optional<e2e::Response> first = clients.front()->read();
    ASSERT_TRUE(first) << server.stderrText();
    EXPECT_EQ(first->status, 200);

    clients.clear();
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    auto response = e2e::get(server.port(), "/api/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(server.running());
}

TEST(AcceptRetry, IdleConnectionsMakeRoomWhileRequestsAndDownloadsGoOn) {
    e2e::ScratchDir dir;
    constexpr std::size_t kDownloadSize = 32 << 20;  // far more than the sockets' buffers hold
    dir.write("data/big.bin", std::string(kDownloadSize, 'x'));
    e2e::ServerProcess server = e2e::ServerProcess::start(dir.path());
    ASSERT_TRUE(e2e::get(server.port(), "/api/"));

    // A download that the client does not read yet, and a request not yet sent whole.
    e2e::Client download(server.port());
    ASSERT_TRUE(download.send("GET /data/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(answerBegun(download));
    e2e::Client begun(server.port());
    ASSERT_TRUE(begun.send(kBegun));
    // A keep-alive connection between requests.
    e2e::Client waiting(server.port());
    ASSERT_TRUE(waiting.send(kRequest));
    ASSERT_TRUE(waiting.read());
    lowerLimit(server, 4);

    // Many more clients than the limit leaves room for, each served and then left idle.
    constexpr int kClients = 24;
    std::vector<std::unique_ptr<e2e::Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        clients.push_back(std::make_unique<e2e::Client>(server.port()));
        ASSERT_TRUE(clients.back()->send(kRequest));
        std::optional<e2e::Response> answer = clients.back()->read();
        ASSERT_TRUE(answer) << server.stderrText();
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_TRUE(server.waitForLog(": accept4: too many open files; closed 1 idle connection")) << server.stderrText();
    EXPECT_EQ(server.stderrText().find("retrying"), std::string::npos) << server.stderrText();

    // The longest idle went first; the latest is still served.
    EXPECT_TRUE(waiting.closedByPeer());
    EXPECT_TRUE(clients.front()->closedByPeer());
    ASSERT_TRUE(clients.back()->send(kRequest));
    std::optional<e2e::Response> again = clients.back()->read();
    ASSERT_TRUE(again) << server.stderrText();
    EXPECT_EQ(again->status, 200);

    // Neither the request begun nor the download was cut.
    ASSERT_TRUE(begun.send("\r\n"));
    std::optional<e2e::Response> late = begun.read();
    ASSERT_TRUE(late) << server.stderrText();
    EXPECT_EQ(late->status, 200);
    std::optional<e2e::Response> body = download.read();
    ASSERT_TRUE(body) << server.stderrText();
    EXPECT_EQ(body->status, 200);
    EXPECT_EQ(body->body.size(), kDownloadSize);
}

}  // namespace

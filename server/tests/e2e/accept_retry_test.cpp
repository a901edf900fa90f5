// Accept failures that pass (here: the descriptor limit) are logged and retried with a growing
// delay, and the server serves again once descriptors are free.

#include <sys/resource.h>

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

TEST(AcceptRetry, DescriptorLimitIsLoggedAndServingResumes) {
    e2e::ScratchDir dir;
    e2e::ServerProcess server = e2e::ServerProcess::start(dir.path());
    // The listener accepts before the threads are up; an answer shows that serving has begun, so
    // that every descriptor of the threads is counted.
    ASSERT_TRUE(e2e::get(server.port(), "/api/"));
    const int inUse = server.openDescriptors();
    ASSERT_GT(inUse, 0);

    // Leave the server room for a few connections only (the soft limit; the hard one stays).
    rlimit old{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit limit{static_cast<rlim_t>(inUse + 4), old.rlim_max};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    // Connect until the server runs out of descriptors (bounded).
    const std::string retryLine = "http: Accept error: accept tcp [::]:" + std::to_string(server.port()) +
                                  ": accept4: too many open files; retrying in 5ms";
    std::vector<std::unique_ptr<e2e::Client>> clients;
    for (int i = 0; i < 64 && !server.waitForLog(retryLine, std::chrono::milliseconds(50)); ++i) {
        clients.push_back(std::make_unique<e2e::Client>(server.port()));
    }
    ASSERT_TRUE(server.waitForLog("http: Accept error: accept tcp [::]:" + std::to_string(server.port()) +
                                  ": accept4: too many open files; retrying in 5ms"))
        << server.stderrText();
    EXPECT_TRUE(server.waitForLog("; retrying in 10ms"));

    clients.clear();
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    auto response = e2e::get(server.port(), "/api/");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(server.running());
}

}  // namespace

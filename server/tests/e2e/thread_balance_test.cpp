// A burst of keep-alive clients spreads over the serving threads: the thread that the listening
// socket wakes first does not keep them all, which would leave the other threads idle for as long
// as those clients stay.

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

// Two CPUs this test may run on, for taskset's list; empty when there are fewer.
std::string twoCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return "";
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus.size() < 2 ? "" : std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
}

// How many descriptors each epoll set of the process watches, one figure per set.
std::vector<int> watchedPerEpollSet(pid_t pid) {
    std::vector<int> counts;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError).string() != "anon_inode:[eventpoll]") continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry.path().filename().string());
        int watched = 0;
        for (std::string line; std::getline(info, line);) watched += line.rfind("tfd:", 0) == 0 ? 1 : 0;
        counts.push_back(watched);
    }
    return counts;
}

TEST(ThreadBalance, ABurstOfKeepAliveClientsIsSharedByTheThreads) {
    const std::string cpus = twoCpus();
    if (cpus.empty()) GTEST_SKIP() << "one CPU: one serving thread";
    e2e::ScratchDir dir;
    e2e::ServerProcess server = e2e::ServerProcess::startThrough({"taskset", "-c", cpus}, dir.path());
    const std::vector<int> before = watchedPerEpollSet(server.pid());
    ASSERT_EQ(before.size(), 2u);

    // Every client connects and sends its request before any answer is read, so that they come
    // to be accepted together, as a load generator's or a page's first requests do.
    constexpr int kClients = 64;
    std::vector<std::unique_ptr<e2e::Client>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<e2e::Client>(server.port()));
    for (auto& client : clients) ASSERT_TRUE(client->send("GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (auto& client : clients) {
        std::optional<e2e::Response> response = client->read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
    }

    const std::vector<int> after = watchedPerEpollSet(server.pid());
    ASSERT_EQ(after.size(), 2u);
    const int first = after[0] - before[0];
    const int second = after[1] - before[1];
    EXPECT_EQ(first + second, kClients);
    // Far from an even split in time, the rule still keeps each thread's part near half; one
    // thread with three quarters or more is the fault this looks for.
    EXPECT_GT(first, kClients / 4) << first << " and " << second;
    EXPECT_GT(second, kClients / 4) << first << " and " << second;
}

}  // namespace

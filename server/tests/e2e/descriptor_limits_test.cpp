// Under a small open-file limit: a lack of descriptors is the server's own failure, answered 500
// and never taken for a missing file, and a catalogue holds its documents one at a time.

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using e2e::Client;
using e2e::ScratchDir;
using e2e::ServerProcess;

std::string begunRequest(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n"; }

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(DescriptorLimits, AServerOutOfDescriptorsAnswers500AndServesOnceTheyAreFree) {
    ScratchDir dir;
    dir.write("data/a.json", R"({"title":"A"})");
    ServerProcess server = ServerProcess::start(dir.path());
    ASSERT_TRUE(e2e::get(server.port(), "/api/"));
    rlimit old{};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit low{static_cast<rlim_t>(server.openDescriptors() + 4), old.rlim_max};
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    struct Case {
        std::string target;
        std::string logged;  // what the log says of the failure, if anything
    };
    const std::vector<Case> cases = {
        {"/data/a.json", ""},  // an existing file: not "404 page not found"
        {"/data/", ""},
        {"/api/view", "open data/: too many open files"},
    };
    // Every connection holds a request begun, so none is idle and none can be closed for the
    // clients still waiting: connect until accepting runs out of descriptors (bounded).
    const std::string retrying = ": accept4: too many open files; retrying in ";
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < 64 && !server.waitForLog(retrying, std::chrono::milliseconds(50)); ++i) {
        clients.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(clients.back()->send(begunRequest(i < cases.size() ? cases[i].target : "/api/")));
    }
    ASSERT_TRUE(server.waitForLog(retrying)) << server.stderrText();
    ASSERT_GT(clients.size(), cases.size());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        // The next request begins in the same bytes, so that once answered the connection is not
        // idle, and an accept that still finds no descriptor cannot close it.
        ASSERT_TRUE(clients[i]->send("\r\n" + begunRequest(cases[i].target)));
        std::optional<e2e::Response> answer = clients[i]->read();
        ASSERT_TRUE(answer) << server.stderrText();
        EXPECT_EQ(answer->status, 500);
        EXPECT_EQ(answer->body, "500 Internal Server Error\n");
        if (!cases[i].logged.empty()) {
            EXPECT_TRUE(server.waitForLog(cases[i].logged)) << server.stderrText();
        }
    }

    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &old, nullptr), 0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        ASSERT_TRUE(clients[i]->send("\r\n"));
        std::optional<e2e::Response> answer = clients[i]->read();
        ASSERT_TRUE(answer) << server.stderrText();
        EXPECT_EQ(answer->status, 200);
    }
}

TEST(DescriptorLimits, ACatalogueOfManyDocumentsIsServedUnderFewDescriptors) {
    ScratchDir dir;
    constexpr int kDocuments = 40;
    for (int i = 0; i < kDocuments; ++i) {
        dir.write("data/doc" + std::to_string(i) + ".json", R"({"title":"Document )" + std::to_string(i) + "\"}");
    }
    ServerProcess server = ServerProcess::startThrough({"prlimit", "--nofile=24:24"}, dir.path());
    // A few connections with requests pipelined, so that catalogues are built in the same pass.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(server.port()));
        ASSERT_TRUE(clients.back()->send(begunRequest("/api/view") + "\r\n" + begunRequest("/api/view") + "\r\n"));
    }
    for (auto& client : clients) {
        for (int request = 0; request < 2; ++request) {
            std::optional<e2e::Response> answer = client->read();
            ASSERT_TRUE(answer) << server.stderrText();
            EXPECT_EQ(answer->status, 200) << answer->body;
            EXPECT_EQ(countOf(answer->body, "\"fileName\""), kDocuments);
        }
    }
    EXPECT_EQ(server.stderrText().find("too many open files"), std::string::npos) << server.stderrText();
}

}  // namespace

// The real server under load and faults, on loopback: thousands of concurrent keep-alive
// clients, clients that reset or half-close in the middle of a 16 MiB body, clients that read
// slowly, a thousand pipelined requests, and heads of a hundred thousand fields. After each, the
// server answers normally, holds no more descriptors than before and its resident memory is back
// near where it started.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Client;
using e2e::ScratchDir;
using e2e::ServerProcess;

constexpr std::size_t kBigSize = 16 * 1024 * 1024;
constexpr int kPipelineFiles = 10;
const std::string kSmall = "{\"title\": \"small\"}\n";
const std::string kIndex = "<!DOCTYPE html><title>viewer</title>\n";
// Growth of the resident set that counts as "back near the start": the pooled connection
// memory and allocator caches of the busiest moment may stay, a leak per connection or request
// would not fit. The same load once more may add only a little.
constexpr long kResidentSlackKiB = 32 * 1024;
constexpr long kRepeatSlackKiB = 8 * 1024;
// A wave that meets a busier machine is answered with more requests in flight at once on each
// serving thread, and what that peak took stays in the thread's pools and heap (within the bound
// docs/architecture.md gives a thread): the same load once more may add that much per thread.
constexpr long kRepeatSlackPerThreadKiB = 512;
// AddressSanitizer keeps freed memory in quarantine and ThreadSanitizer adds its own: there the
// resident set says nothing about leaks; the descriptor checks still hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentChecked = false;
#else
constexpr bool kResidentChecked = true;
#endif

// Byte i of the big file; varies with the position so that a misplaced block shows.
char bigByte(std::size_t i) { return static_cast<char>((i * 7 + i / 4096) & 0xFF); }

std::string pipelineBody(int n) { return "pipelined file " + std::to_string(n) + "\n"; }

// Raises the soft descriptor limit of this process (and so of the server it starts) to at least
// `wanted`, up to the hard limit; false when the hard limit is lower.
bool raiseDescriptorLimit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Makes the client's close a reset: the peer sees RST, not an orderly end of stream.
void resetOnClose(Client& client) {
    linger hard{1, 0};
    ::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Reads whatever arrives within `wait`, at most `limit` bytes; returns how many.
std::size_t readSome(int fd, std::string& into, std::size_t limit, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
    std::string chunk(limit, '\0');
    ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) return 0;
    into.append(chunk, 0, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

class LoadedServer : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("static/index.html", kIndex);
        dir_.write("data/small.json", kSmall);
        for (int n = 0; n < kPipelineFiles; ++n) dir_.write("data/f" + std::to_string(n) + ".txt", pipelineBody(n));
        std::string big(kBigSize, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = bigByte(i);
        dir_.write("data/big.bin", big);
    }

    // `runner`: a command that runs the server (taskset, for its number of threads).
    void startServer(const std::vector<std::string>& runner = {}) {
        server_.emplace(runner.empty() ? ServerProcess::start(dir_.path()) : ServerProcess::startThrough(runner, dir_.path()));
        // The first answers build what lives for the whole process (the extension table, the
        // threads' reactors); the baseline is taken after them.
        for (int i = 0; i < 8; ++i) expectAnswersNormally();
        baselineDescriptors_ = quietDescriptors();
        baselineResident_ = server_->residentKiB();
        ASSERT_GT(baselineDescriptors_, 0);
        ASSERT_GT(baselineResident_, 0);
    }

    int port() const { return server_->port(); }

    void expectAnswersNormally() {
        auto small = e2e::get(port(), "/data/small.json");
        ASSERT_TRUE(small) << "no answer";
        EXPECT_EQ(small->status, 200);
        EXPECT_EQ(small->body, kSmall);
        auto index = e2e::get(port(), "/");
        ASSERT_TRUE(index) << "no answer";
        EXPECT_EQ(index->body, kIndex);
    }

    // The descriptor count once it has stayed the same for longer than the server lingers
    // before closing a connection it has answered (bounded).
    int quietDescriptors() const {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int count = server_->openDescriptors();
        auto sameSince = Clock::now();
        while (Clock::now() - sameSince < std::chrono::milliseconds(800) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int now = server_->openDescriptors();
            if (now != count) {
                count = now;
                sameSince = Clock::now();
            }
        }
        return count;
    }

    // Waits (bounded) for the server's descriptors to come back to the baseline.
    int settledDescriptors() const {
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        int count = server_->openDescriptors();
        while (count > baselineDescriptors_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            count = server_->openDescriptors();
        }
        return count;
    }

    // What every test ends with: normal answers, no descriptor kept, the memory given back.
    void expectRecovered(const char* after) {
        SCOPED_TRACE(after);
        expectAnswersNormally();
        EXPECT_EQ(settledDescriptors(), baselineDescriptors_) << "descriptors held after the clients left";
        const long resident = server_->residentKiB();
        if (kResidentChecked) {
            EXPECT_LE(resident, baselineResident_ + kResidentSlackKiB)
                << "resident KiB " << resident << ", at the start " << baselineResident_ << ", peak "
                << server_->peakResidentKiB();
        }
        EXPECT_TRUE(server_->running());
    }

    ScratchDir dir_;
    std::optional<ServerProcess> server_;
    int baselineDescriptors_ = 0;
    long baselineResident_ = 0;
};

class Load : public LoadedServer {};
class ClientFaults : public LoadedServer {};

struct RouteCase {
    std::string target;
    std::string body;
};

TEST_F(Load, TwoThousandConcurrentKeepAliveClients) {
    constexpr int kClients = 2000;
    constexpr int kRounds = 3;
    constexpr int kWaves = 3;
    if (!raiseDescriptorLimit(2 * kClients + 512)) {
        GTEST_SKIP() << "the hard limit on open files is below " << 2 * kClients + 512;
    }
    startServer();
    const RouteCase routes[] = {{"/data/small.json", kSmall}, {"/", kIndex}, {"/data/f3.txt", pipelineBody(3)}};

    int answered = 0;
    int errors = 0;
    long residentAfterFirstWave = 0;
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<Client>(port(), std::chrono::seconds(30)));
            ASSERT_TRUE(clients.back()->connected()) << "client " << i;
        }
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kClients; ++i) {
                const RouteCase& route = routes[(i + round) % 3];
                if (!clients[i]->send("GET " + route.target + " HTTP/1.1\r\nHost: localhost\r\n\r\n")) ++errors;
            }
            for (int i = 0; i < kClients; ++i) {
                const RouteCase& route = routes[(i + round) % 3];
                auto response = clients[i]->read();
                if (response && response->status == 200 && response->body == route.body &&
                    !response->header("Connection")) {
                    ++answered;
                } else {
                    ++errors;
                }
            }
            // Every connection is open at the same time on the server's side too.
            if (round == 0) {
                EXPECT_GE(server_->openDescriptors(), baselineDescriptors_ + kClients);
            }
        }
        clients.clear();
        EXPECT_EQ(settledDescriptors(), baselineDescriptors_) << "wave " << wave;
        if (wave == 0) residentAfterFirstWave = server_->residentKiB();
    }
    EXPECT_EQ(answered, kWaves * kRounds * kClients);
    EXPECT_EQ(errors, 0);
    // What the first wave left (pooled connection memory, allocator caches) serves the next
    // ones: a leak would grow it again with every wave.
    if (kResidentChecked) {
        const long threads = static_cast<long>(e2e::allowedCpus().size());
        EXPECT_LE(server_->residentKiB(), residentAfterFirstWave + kRepeatSlackKiB + threads * kRepeatSlackPerThreadKiB)
            << "after the first wave " << residentAfterFirstWave << ", " << threads << " serving threads";
    }
    expectRecovered("2000 keep-alive clients");
}

TEST_F(ClientFaults, ResetInTheMiddleOfA16MiBBody) {
    startServer();
    constexpr int kEach = 16;
    // Downloads: the server is in the middle of sending the file when the reset comes.
    for (int i = 0; i < kEach; ++i) {
        Client client(port());
        ASSERT_TRUE(client.send("GET /data/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        std::string received;
        const std::size_t cut = 64 * 1024 + static_cast<std::size_t>(i) * 512 * 1024;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (received.size() < cut && Clock::now() < deadline) {
            readSome(client.fd(), received, 65536, std::chrono::milliseconds(200));
        }
        ASSERT_GE(received.size(), cut);
        resetOnClose(client);
    }
    // Uploads: a 16 MiB request body, with a length or chunked, cut by a reset.
    for (int i = 0; i < kEach; ++i) {
        Client client(port());
        const bool chunked = i % 2 == 1;
        std::string head = "POST /api/ HTTP/1.1\r\nHost: localhost\r\n";
        head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(kBigSize) + "\r\n\r\n";
        ASSERT_TRUE(client.send(head));
        const std::string block(64 * 1024, 'u');
        const int blocks = 1 + i;  // up to 1 MiB of the 16 before the reset
        for (int b = 0; b < blocks; ++b) {
            if (chunked) {
                if (!client.send("10000\r\n" + block + "\r\n")) break;
            } else if (!client.send(block)) {
                break;
            }
        }
        resetOnClose(client);
    }
    expectRecovered("resets in the middle of 16 MiB bodies");
}

TEST_F(ClientFaults, SlowReadersDoNotHoldUpOthers) {
    startServer();
    constexpr int kSlow = 8;
    std::vector<std::unique_ptr<Client>> slow;
    std::vector<std::string> received(kSlow);
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<Client>(port()));
        int small = 16 * 1024;
        ::setsockopt(slow.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(slow.back()->send("GET /data/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    }
    // While each slow client takes only a trickle of its 16 MiB, normal clients are answered. The
    // client's wait for each answer is a bound, not a timing: the slow downloads are far from
    // their end throughout, so an answer that waited for them would not come at all.
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kSlow; ++i) readSome(slow[i]->fd(), received[i], 1024, std::chrono::milliseconds(1));
        auto response = e2e::get(port(), "/data/small.json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, kSmall);
    }
    // Then they read the rest at full speed, all at once: every byte arrives, in its place. Their
    // buffers grow first: a window smaller than one loopback segment would open only through the
    // sender's probes, whose pauses double while a client waits its turn.
    for (int i = 0; i < kSlow; ++i) {
        int large = 4 << 20;
        ::setsockopt(slow[i]->fd(), SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
    }
    const auto complete = [&](int i) {
        const std::size_t headEnd = received[i].find("\r\n\r\n");
        return headEnd != std::string::npos && received[i].size() >= headEnd + 4 + kBigSize;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (bool all = false; !all && Clock::now() < deadline;) {
        all = true;
        for (int i = 0; i < kSlow; ++i) {
            if (complete(i)) continue;
            all = false;
            readSome(slow[i]->fd(), received[i], 1 << 20, std::chrono::milliseconds(10));
        }
    }
    for (int i = 0; i < kSlow; ++i) {
        SCOPED_TRACE(i);
        const std::size_t headEnd = received[i].find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        EXPECT_NE(received[i].find("Content-Length: " + std::to_string(kBigSize) + "\r\n"), std::string::npos);
        ASSERT_EQ(received[i].size(), headEnd + 4 + kBigSize);
        std::size_t wrong = 0;
        for (std::size_t b = 0; b < kBigSize; ++b) wrong += received[i][headEnd + 4 + b] != bigByte(b) ? 1 : 0;
        EXPECT_EQ(wrong, 0u);
    }
    slow.clear();
    expectRecovered("slow readers");
}

TEST_F(ClientFaults, HalfClosedClientsStillGetTheirAnswers) {
    startServer();
    {
        // One request, then the client's side closes: answered, then closed.
        Client client(port());
        client.send("GET /data/small.json HTTP/1.1\r\nHost: localhost\r\n\r\n");
        client.shutdownSend();
        auto response = client.read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, kSmall);
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // Three pipelined requests before the half-close: all three answered, in order.
        Client client(port());
        std::string requests;
        for (int n = 0; n < 3; ++n) requests += "GET /data/f" + std::to_string(n) + ".txt HTTP/1.1\r\nHost: a\r\n\r\n";
        client.send(requests);
        client.shutdownSend();
        for (int n = 0; n < 3; ++n) {
            auto response = client.read();
            ASSERT_TRUE(response) << n;
            EXPECT_EQ(response->body, pipelineBody(n));
        }
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // A 16 MiB download after the half-close arrives whole.
        Client client(port(), std::chrono::seconds(30));
        client.send("GET /data/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
        client.shutdownSend();
        auto response = client.read();
        ASSERT_TRUE(response);
        ASSERT_EQ(response->body.size(), kBigSize);
        EXPECT_EQ(response->body[kBigSize - 1], bigByte(kBigSize - 1));
    }
    {
        // Half-closed in the middle of a request body: the answer comes, then the close.
        Client client(port());
        client.send("POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\n0123456789");
        client.shutdownSend();
        auto response = client.read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // Half-closed in the middle of a head: the cut-off head is refused.
        Client client(port());
        client.send("GET /data/small.json HTTP/1.1\r\nHost: local");
        client.shutdownSend();
        EXPECT_EQ(client.readAll().substr(0, 24), "HTTP/1.1 400 Bad Request");
    }
    expectRecovered("half-closed clients");
}

TEST_F(ClientFaults, ClientsSilentAtFirstAreServedWhenTheySpeak) {
    // The listener hands a connection to accept once its first bytes come, or after about a
    // second of silence: a request sent at once, within that second and after it is answered
    // whole and then closed, and the silent ones hold up nobody meanwhile.
    startServer();
    const std::chrono::milliseconds pauses[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(200),
                                                std::chrono::milliseconds(1500)};
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < std::size(pauses); ++i) clients.push_back(std::make_unique<Client>(port()));
    const auto start = Clock::now();
    auto other = e2e::get(port(), "/data/small.json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, kSmall);
    for (std::size_t i = 0; i < std::size(pauses); ++i) {
        SCOPED_TRACE(pauses[i].count());
        std::this_thread::sleep_until(start + pauses[i]);
        ASSERT_TRUE(clients[i]->send("GET /data/small.json HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
        auto response = clients[i]->read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, kSmall);
        EXPECT_TRUE(clients[i]->closedByPeer());
    }
    clients.clear();
    expectRecovered("clients silent at first");
}

TEST_F(ClientFaults, ClosingJustAsTheServerStopsLingering) {
    // After a refusal the server stops sending and drops what the client still sends for 500 ms
    // before it closes. Clients that close right around the end of that wait race its timer:
    // the close must never touch a connection that is already gone.
    startServer();
    constexpr int kClients = 300;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<Clock::time_point> closeAt(kClients);
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<Client>(port()));
            ASSERT_TRUE(clients.back()->send("GARBAGE\r\n\r\n"));
        }
        for (int i = 0; i < kClients; ++i) {
            // The answer ends where the server stops sending: its wait starts about now.
            EXPECT_EQ(clients[i]->readAll().substr(0, 24), "HTTP/1.1 400 Bad Request");
            closeAt[i] = Clock::now() + std::chrono::microseconds(490000 + (i % 100) * 200);
        }
        // Close in order of the planned times (spread over 490..510 ms after each answer).
        std::vector<int> order(kClients);
        for (int i = 0; i < kClients; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return closeAt[a] < closeAt[b]; });
        for (int i : order) {
            std::this_thread::sleep_until(closeAt[i]);
            clients[i].reset();
        }
        ASSERT_TRUE(server_->running()) << "the server died in round " << round << ":\n" << server_->stderrText().substr(0, 4000);
    }
    expectRecovered("clients closing as the server's wait ends");
}

TEST_F(Load, AThousandPipelinedRequestsAreAnsweredInOrder) {
    startServer();
    constexpr int kRequests = 1000;
    std::string requests;
    for (int i = 0; i < kRequests; ++i) {
        const std::string target = "/data/f" + std::to_string(i % kPipelineFiles) + ".txt";
        if (i % 50 == 49) {
            // Now and then a POST with a body that looks like a request: dropped, never answered.
            const std::string body = "GET /data/small.json HTTP/1.1\r\nHost: a\r\n\r\n";
            requests += "POST " + target + " HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body;
        } else {
            requests += "GET " + target + " HTTP/1.1\r\nHost: a\r\n\r\n";
        }
    }
    requests += "GET /data/small.json HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

    Client client(port(), std::chrono::seconds(20));
    // Sent from another thread: the answers flow back while the requests still go out.
    std::thread sender([&] { client.send(requests); });
    int inOrder = 0;
    for (int i = 0; i < kRequests; ++i) {
        auto response = client.read();
        if (!response) break;
        inOrder += response->status == 200 && response->body == pipelineBody(i % kPipelineFiles) ? 1 : 0;
    }
    auto last = client.read();
    sender.join();
    EXPECT_EQ(inOrder, kRequests);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body, kSmall);
    EXPECT_EQ(last->header("Connection").value_or(""), "close");
    EXPECT_TRUE(client.closedByPeer());
    expectRecovered("a thousand pipelined requests");
}

// A head of 100,000 fields is within the head limit and any client may send one; it grows its
// request's memory by megabytes (the input, the list of fields, the head kept with a shared
// answer). What a thread keeps for later requests must not keep that room, one thread or several.
// The heads of a wave all arrive before one of them is complete, so that every connection of the
// wave holds memory of its own at the same time.
TEST_F(Load, HeadsOfManyFieldsLeaveNoMemoryBehind) {
    constexpr int kConnections = 100;
    constexpr int kWave = 25;
    constexpr int kFields = 100000;
    // The workspaces each thread pools, with their usual room, and the allocator's own keep.
    constexpr long kLeftBehindKiB = 8 * 1024;
    const std::vector<int> all = e2e::allowedCpus();
    ASSERT_FALSE(all.empty());
    std::string fields;
    for (int i = 0; i < kFields; ++i) fields += "A: b\r\n";
    for (std::size_t threads : {std::size_t{1}, std::min<std::size_t>(4, all.size())}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        startServer({"taskset", "-c", e2e::cpuList({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(threads)})});
        for (int wave = 0; wave < kConnections / kWave; ++wave) {
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < kWave; ++i) {
                // The greeting, and a file, whose answer a pass keeps ready with the head.
                const std::string target = i % 2 == 0 ? "/api/" : "/data/small.json";
                clients.push_back(std::make_unique<Client>(port(), std::chrono::seconds(30)));
                ASSERT_TRUE(clients.back()->send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + fields));
            }
            for (auto& client : clients) ASSERT_TRUE(client->send("\r\n"));
            for (auto& client : clients) {
                auto response = client->read();
                ASSERT_TRUE(response);
                EXPECT_EQ(response->status, 200);
            }
        }
        EXPECT_EQ(settledDescriptors(), baselineDescriptors_);
        if (kResidentChecked) {
            EXPECT_LE(server_->residentKiB(), baselineResident_ + kLeftBehindKiB)
                << "at the start " << baselineResident_ << ", peak " << server_->peakResidentKiB();
        }
        expectRecovered("heads of many fields");
    }
}

}  // namespace

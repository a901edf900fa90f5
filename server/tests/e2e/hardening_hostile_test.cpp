// Hostile requests against the real server. Secret files lie just outside every served root (and
// further up); every route gets targets that try to climb out of it in every spelling, and none
// may bring a secret back unless a symbolic link inside a root points at it. Request smuggling
// shapes get their exact answers and never a second request read out of a body; a header value
// never splits the response head.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::Client;
using e2e::ScratchDir;
using e2e::ServerProcess;

// Every secret holds this text; no answer to a hostile request may contain it.
constexpr std::string_view kSecretMarker = "TOP-SECRET";
constexpr std::string_view kPasswdMarker = "root:x:0:0:";
const std::string kData = "{\"title\": \"a\"}\n";
const std::string kGreeting = "<h1>Welcome to my web server!</h1>";
const std::string kErrorHeaders = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

std::string fixed400(const std::string& text) {
    return "HTTP/1.1 400 Bad Request: " + text + kErrorHeaders + "400 Bad Request: " + text;
}
const std::string kPlain400 = "HTTP/1.1 400 Bad Request" + kErrorHeaders + "400 Bad Request";

std::string withoutDate(std::string text) {
    for (std::size_t at = text.find("Date: "); at != std::string::npos; at = text.find("Date: ", at + 1)) {
        const std::size_t end = text.find("\r\n", at);
        text.replace(at + 6, end - at - 6, "*");
    }
    return text;
}

std::string repeat(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(part);
    return out;
}

// The working folder sits three levels down, so that the docs fallback (../../../docs) is a
// folder of the scratch directory too:
//   S/secret.txt  S/docs/fallback.md  S/a/secret.txt  S/a/b/secret.txt
//   S/a/b/run/secret.txt                       just outside every root below
//   S/a/b/run/{static,data,template,docs}/     the roots, each with one ordinary file
class HostileRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        for (std::string at : {"", "a/", "a/b/", "a/b/run/"}) {
            dir_->write(at + "secret.txt", std::string(kSecretMarker) + " in " + (at.empty() ? "top" : at) + "\n");
        }
        dir_->write("docs/fallback.md", "fallback docs\n");
        dir_->write("a/b/run/static/index.html", "<!DOCTYPE html><title>site</title>\n");
        dir_->write("a/b/run/static/app.js", "let app;\n");
        dir_->write("a/b/run/data/a.json", kData);
        dir_->write("a/b/run/template/v.must", "{{title}}\n");
        dir_->write("a/b/run/docs/guide.md", "# guide\n");
        // Links that point out of their root: followed, as documented.
        for (std::string root : {"static", "data", "template", "docs"}) {
            fs::create_symlink("../secret.txt", run() / root / "link-out");
            fs::create_symlink("../..", run() / root / "dir-out");
        }
        // With -docs docs, and with every directory given on the command line but docs left empty.
        configured_ = new ServerProcess(ServerProcess::start(run(), {"-docs", "docs"}));
        fallback_ = new ServerProcess(ServerProcess::start(
            run(), {"-static", (run() / "static").string(), "-data", (run() / "data/").string(), "-template", "template"}));
    }

    static void TearDownTestSuite() {
        delete configured_;
        delete fallback_;
        delete dir_;
    }

    static fs::path run() { return dir_->path() / "a/b/run"; }

    static std::vector<ServerProcess*> servers() { return {configured_, fallback_}; }

    static ScratchDir* dir_;
    static ServerProcess* configured_;
    static ServerProcess* fallback_;
};

ScratchDir* HostileRequests::dir_ = nullptr;
ServerProcess* HostileRequests::configured_ = nullptr;
ServerProcess* HostileRequests::fallback_ = nullptr;

// Everything the server sent for one request on its own connection.
std::string rawExchange(int port, const std::string& method, const std::string& target) {
    Client client(port, std::chrono::seconds(10));
    client.send(method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    return client.readAll();
}

std::optional<std::string> locationOf(const std::string& raw) {
    const std::size_t head = raw.find("\r\n\r\n");
    const std::size_t at = raw.find("\r\nLocation: ");
    if (at == std::string::npos || at > head) return std::nullopt;
    const std::size_t start = at + 12;
    return raw.substr(start, raw.find("\r\n", start) - start);
}

// A Location resolved against the path it answered, as a client would before asking again.
std::string resolve(const std::string& requestTarget, const std::string& location) {
    if (location.rfind("http://localhost", 0) == 0) return location.substr(16);
    if (!location.empty() && location.front() == '/') return location;
    std::string base = requestTarget.substr(0, requestTarget.find('?'));
    if (base.rfind("http://localhost", 0) == 0) base = base.substr(16);
    return base.substr(0, base.rfind('/') + 1) + location;
}

int statusOf(const std::string& raw) { return raw.size() >= 12 ? std::atoi(raw.c_str() + 9) : 0; }

// The targets that try to climb out of `base`: every spelling of "..", at depths 1 to 4 (the
// secrets sit at each of those heights), then far enough up for /etc/passwd.
std::vector<std::string> climbingTargets(const std::string& base) {
    const std::vector<std::string> climbs = {
        "../", "%2e%2e/", "%2E%2e/", "%2e%2E%2f", ".%2e/", "%2e./", "..%2f", "..%2F", "..\\", "..%5c", "..%5C",
        "%c0%ae%c0%ae/", "%c0%ae%c0%ae%c0%af", "%e0%80%ae%e0%80%ae/", "%252e%252e/", "....//", "..%00/",
        "%2e%2e%00/", ".%00./", "%2e%2e//", "%2f%2e%2e%2f"};
    std::vector<std::string> targets;
    for (const std::string& climb : climbs) {
        for (int depth = 1; depth <= 4; ++depth) targets.push_back(base + repeat(climb, depth) + "secret.txt");
        targets.push_back(base + repeat(climb, 12) + "etc/passwd");
    }
    for (std::string tail : {"secret.txt%00", "secret.txt%00.json", "%00/../secret.txt", "..",
                                    "%2e%2e", "..%2f..%2f..%2f..%2fsecret.txt"}) {
        targets.push_back(base + tail);
    }
    return targets;
}

const std::vector<std::string> kRouteBases = {"/", "/data/", "/template/", "/docs/", "/api/", "/api/view/"};

struct Tally {
    int requests = 0;
    std::map<int, int> statuses;
};

// Asks for the target and follows up to three redirects; fails the test if a secret comes back.
void expectNoSecret(int port, const std::string& method, const std::string& target, Tally& tally) {
    std::string current = target;
    for (int hop = 0; hop < 4; ++hop) {
        const std::string raw = rawExchange(port, method, current);
        ++tally.requests;
        ++tally.statuses[statusOf(raw)];
        ASSERT_EQ(raw.find(kSecretMarker), std::string::npos) << method << " " << current << " (from " << target
                                                               << ") served a secret:\n" << raw.substr(0, 600);
        ASSERT_EQ(raw.find(kPasswdMarker), std::string::npos) << method << " " << current << " served /etc/passwd";
        const std::optional<std::string> location = locationOf(raw);
        if (!location || statusOf(raw) / 100 != 3) return;
        current = resolve(current, *location);
    }
}

TEST_F(HostileRequests, NoTargetClimbsOutOfItsRoot) {
    Tally tally;
    for (ServerProcess* server : servers()) {
        const int before = server->openDescriptors();
        for (const std::string& base : kRouteBases) {
            for (const std::string& target : climbingTargets(base)) {
                SCOPED_TRACE(target);
                expectNoSecret(server->port(), "GET", target, tally);
                if (HasFatalFailure()) return;
            }
            // Absolute form, and HEAD and POST, for a few spellings.
            for (std::string climb : {"../", "%2e%2e/", "..%2f", "%c0%ae%c0%ae/"}) {
                const std::string target = base + repeat(climb, 3) + "secret.txt";
                expectNoSecret(server->port(), "GET", "http://localhost" + target, tally);
                expectNoSecret(server->port(), "POST", target, tally);
                expectNoSecret(server->port(), "HEAD", target, tally);
            }
            // CONNECT is routed without its path cleaned.
            for (std::string climb : {"../", "..\\", "%2e%2e/", "..%2f"}) {
                for (int depth = 1; depth <= 4; ++depth) {
                    expectNoSecret(server->port(), "CONNECT", base + repeat(climb, depth) + "secret.txt", tally);
                }
            }
            // Very long paths, most of the head limit: cleaned, refused or not found, never out.
            expectNoSecret(server->port(), "GET", base + repeat("%2e%2e/", 120000) + "secret.txt", tally);
            expectNoSecret(server->port(), "GET", base + repeat("../", 300000) + "secret.txt", tally);
            expectNoSecret(server->port(), "GET", base + repeat("a/", 400000) + repeat("../", 40000) + "secret.txt", tally);
            expectNoSecret(server->port(), "GET", base + std::string(1000000, 'x'), tally);
            if (HasFatalFailure()) return;
        }
        EXPECT_TRUE(server->running());
        // Every one of those connections is closed again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server->openDescriptors() > before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_LE(server->openDescriptors(), before);
    }
    std::string spread;
    for (const auto& [status, count] : tally.statuses) spread += std::to_string(status) + ":" + std::to_string(count) + " ";
    RecordProperty("hostile_requests", tally.requests);
    RecordProperty("statuses", spread);
    std::printf("hostile requests: %d, statuses %s\n", tally.requests, spread.c_str());
}

TEST_F(HostileRequests, OrdinaryFilesAndOutwardLinksAreServed) {
    // The roots work, so the refusals above are not just a dead server; links out are followed.
    struct Case {
        ServerProcess* server;
        std::string target;
        std::string expected;  // a part of the body
    };
    const Case cases[] = {
        {configured_, "/app.js", "let app;"},
        {configured_, "/data/a.json", kData},
        {configured_, "/template/v.must", "{{title}}"},
        {configured_, "/docs/guide.md", "# guide"},
        {fallback_, "/docs/fallback.md", "fallback docs"},
        {fallback_, "/data/a.json", kData},
        {configured_, "/link-out", "TOP-SECRET in a/b/run/"},
        {configured_, "/data/link-out", "TOP-SECRET in a/b/run/"},
        {configured_, "/template/link-out", "TOP-SECRET in a/b/run/"},
        {configured_, "/docs/link-out", "TOP-SECRET in a/b/run/"},
        {fallback_, "/data/dir-out/secret.txt", "TOP-SECRET in a/b/"},
        {fallback_, "/dir-out/run/secret.txt", "TOP-SECRET in a/b/run/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = e2e::get(c.server->port(), c.target);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_NE(response->body.find(c.expected), std::string::npos) << response->body;
    }
}

struct SmugglingCase {
    const char* name;
    std::string bytes;    // everything the client sends at once
    std::string answer;   // everything the server sends back, Date blanked
};

TEST_F(HostileRequests, SmugglingShapesGetTheirExactAnswers) {
    const std::string smuggled = "GET /data/a.json HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const std::string greetingClose = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                      "Date: *\r\nContent-Length: 34\r\n\r\n" + kGreeting;
    const std::string greeting = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nDate: *\r\n"
                                 "Content-Length: 34\r\n\r\n" + kGreeting;
    const SmugglingCase cases[] = {
        {"length_and_chunked_chunked_wins_then_close",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(5 + smuggled.size()) +
             "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
         greetingClose},
        {"chunked_and_length_in_either_order",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n" +
             smuggled,
         greetingClose},
        {"two_different_lengths",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" + smuggled,
         kPlain400},
        {"length_with_a_sign", "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: +5\r\n\r\nhello" + smuggled,
         kPlain400},
        {"length_list", "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5, 5\r\n\r\nhello" + smuggled,
         kPlain400},
        {"obs_fold", "GET /api/ HTTP/1.1\r\nHost: localhost\r\nX-Long: a\r\n folded\r\n\r\n" + smuggled, kPlain400},
        {"space_before_colon_hides_host", "GET /api/ HTTP/1.1\r\nHost : localhost\r\n\r\n" + smuggled,
         fixed400("missing required Host header")},
        {"space_before_colon", "GET /api/ HTTP/1.1\r\nHost: localhost\r\nX-Field : v\r\n\r\n" + smuggled,
         fixed400("invalid header name")},
        {"empty_name", "GET /api/ HTTP/1.1\r\nHost: localhost\r\n: b\r\n\r\n" + smuggled,
         fixed400("invalid header name")},
        // A chunk line that ends in a bare LF is a broken body: refused, and nothing after it read.
        {"bare_lf_after_chunk_size",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n" + smuggled,
         kPlain400},
        {"bare_lf_ends_a_chunk_extension",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n3;a\nxx\r\nabc\r\n0\r\n\r\n" +
             smuggled,
         kPlain400},
        {"chunked_twice", "POST /api/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented" + kErrorHeaders + "Unsupported transfer encoding"},
        {"two_transfer_encodings",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n",
         "HTTP/1.1 501 Not Implemented" + kErrorHeaders + "Unsupported transfer encoding"},
        {"bare_lf_line_ends",
         "GET /api/ HTTP/1.1\nHost: localhost\n\nGET /api/ HTTP/1.1\nHost: localhost\nConnection: close\n\n",
         greeting + greetingClose},
        {"body_that_looks_like_a_request",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
             smuggled + "GET /api/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
         greeting + greetingClose},
        {"equal_lengths_count_once",
         "POST /api/ HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nGET /"
         "GET /api/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
         greeting + greetingClose},
    };
    for (ServerProcess* server : servers()) {
        for (const SmugglingCase& c : cases) {
            SCOPED_TRACE(c.name);
            Client client(server->port(), std::chrono::seconds(5));
            client.send(c.bytes);
            EXPECT_EQ(withoutDate(client.readAll()), c.answer);
        }
    }
}

TEST_F(HostileRequests, AThousandHeaderFieldsAreServed) {
    std::string request = "GET /data/a.json HTTP/1.1\r\nHost: localhost\r\n";
    for (int i = 0; i < 1000; ++i) request += "X-Field-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    request += "Connection: close\r\n\r\n";
    for (ServerProcess* server : servers()) {
        auto response = e2e::exchange(server->port(), request);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, kData);
    }
}

TEST_F(HostileRequests, ALineBreakInANameNeverSplitsTheHead) {
    // Directory names may hold CR and LF; their redirects carry the name in Location.
    const std::string name = "nl\r\nSet-Cookie: stolen=1\r\n\r\n<html>";
    const std::string encoded = "nl%0D%0ASet-Cookie:%20stolen=1%0D%0A%0D%0A%3Chtml%3E";
    for (std::string root : {"static", "data", "template"}) {
        fs::create_directories(run() / root / name);
        dir_->write("a/b/run/" + root + "/" + name + "/index.html", "<p>inside</p>\n");
    }
    const std::string prefixes[] = {"/", "/data/", "/template/"};
    for (ServerProcess* server : servers()) {
        for (const std::string& prefix : prefixes) {
            SCOPED_TRACE(prefix);
            Client client(server->port());
            client.send("GET " + prefix + encoded + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
            const std::string raw = client.readAll();
            EXPECT_EQ(statusOf(raw), 301) << raw;
            const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
            EXPECT_EQ(head.find("\r\nSet-Cookie"), std::string::npos) << head;
            // Every CR is followed by LF and every LF follows a CR: nothing but the head's own lines.
            for (std::size_t i = 0; i < head.size(); ++i) {
                if (head[i] == '\r') {
                    EXPECT_EQ(head[i + 1], '\n') << i;
                }
                if (head[i] == '\n') {
                    EXPECT_EQ(head[i - 1], '\r') << i;
                }
            }
            // The colon of "Set-Cookie:" would read as a scheme, hence the "./".
            EXPECT_EQ(locationOf(raw).value_or("<none>"), "./nl  Set-Cookie: stolen=1    <html>/");
        }
    }
}

TEST(HostileRanges, RangesOfTheLargestFileNeverWrapTheLength) {
    // tmpfs takes a sparse file of 2^63-1 bytes; two ranges over it once made a multipart body
    // whose size wrapped past 64 bits, announced as Content-Length 0 and then sent anyway.
    std::optional<ScratchDir> shm;
    try {
        shm.emplace("/dev/shm");
    } catch (const std::exception&) {
        GTEST_SKIP() << "no /dev/shm";
    }
    const fs::path root = shm->path();
    fs::create_directories(root / "data");
    const int fd = ::open((root / "data/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    const bool sparse = fd >= 0 && ::ftruncate(fd, std::numeric_limits<off_t>::max()) == 0;
    if (fd >= 0) ::close(fd);
    if (!sparse) {
        GTEST_SKIP() << "this file system takes no file of 2^63-1 bytes";
    }
    {
        ServerProcess server = ServerProcess::start(root);
        Client client(server.port());
        client.send("HEAD /data/huge.bin HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-0,1-\r\n\r\n"
                    "HEAD /data/huge.bin HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-0,5-9\r\n\r\n");
        auto whole = client.read(true);
        auto parts = client.read(true);
        ASSERT_TRUE(whole && parts);
        EXPECT_EQ(whole->status, 200);
        EXPECT_EQ(whole->header("Content-Length").value_or(""), "9223372036854775807");
        EXPECT_FALSE(whole->header("Content-Range"));
        EXPECT_EQ(parts->status, 206);
        EXPECT_EQ(parts->header("Content-Type").value_or("").rfind("multipart/byteranges; boundary=", 0), 0u);
    }
}

}  // namespace

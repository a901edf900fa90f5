// The file routes through the real executable: site root, data, template and docs routes, a
// listing, HEAD, and a large file streamed with a flat memory profile.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::Response;
using e2e::ScratchDir;
using e2e::ServerProcess;

// The ASSERT macros return from the enclosing function without a value, so they cannot be used in
// a helper that returns a Response. A missing answer is recorded as a failure and an empty
// Response goes back, which lets the calling test carry on with its remaining targets.
Response mustGet(const ServerProcess& server, const std::string& target) {
    std::optional<Response> response = e2e::get(server.port(), target);
    if (!response) {
        ADD_FAILURE() << "no response for " << target;
        return {};
    }
    return *response;
}

// The server's open descriptors that name something under `root`.
std::vector<std::string> descriptorsUnder(const ServerProcess& server, const std::filesystem::path& root) {
    std::vector<std::string> found;
    std::error_code error;
    // The links under /proc/<pid>/fd show resolved paths, so the root has to be canonical too. A
    // scratch directory reached through a symbolic link would otherwise match nothing.
    std::string prefix = std::filesystem::canonical(root).string();
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // A descriptor can be closed between being listed and being read. Its own error code lets
        // such an entry be skipped, whereas an error in the outer one ends the walk.
        std::error_code unreadable;
        std::string target = std::filesystem::read_symlink(it->path(), unreadable).string();
        // A match at position 0 is a starts-with test. Sockets and pipes read as names like
        // "socket:[123]" and drop out here.
        if (!unreadable && target.rfind(prefix, 0) == 0) found.push_back(target);
    }
    return found;
}

class FileRoutes : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own tree and can add
    // files before starting its server.
    void SetUp() override {
        dir.write("static/index.html", "<h1>viewer</h1>");
        dir.write("static/app/index.html", "<h1>app</h1>");
        dir.write("static/main.js", "let x;");
        // The file makes the directory exist without an index.html, the case where the site root
        // answers 404 instead of a listing.
        dir.write("static/empty/.keep", "");
        dir.write("static/secret.txt", "secret");
        dir.write("data/a.json", "{\"title\":\"A\"}");
        // The capital letter pins the order of the listing: by byte value "B" comes before "a", so
        // B.json is expected first.
        dir.write("data/B.json", "{\"title\":\"B\"}");
        dir.mkdir("data/sub");
        dir.write("template/v.must", "Hello {{name}}");
        // Same file name as in data/ but another title, so the body alone tells which directory
        // was read.
        dir.write("defs/a.json", "{\"title\":\"defs\"}");
        dir.write("manual/guide/intro.md", "# Intro");
    }
    ScratchDir dir;
};

TEST_F(FileRoutes, SiteRootDataAndTemplate) {
    ServerProcess server = ServerProcess::start(dir.path());
    struct Case {
        std::string target;
        int status;
        std::string body;          // checked unless the status is 301
        std::string location = {};  // checked for 301
    };
    // The expected locations are relative to the requested URL: "../main.js" seen from /main.js/
    // leads to /main.js, and "./?v=2" seen from /index.html leads to /?v=2, keeping the query. The
    // %00 case matters because a path handled as a C string would end at the zero byte and open
    // secret.txt.
    const std::vector<Case> cases = {
        {"/", 200, "<h1>viewer</h1>"},
        {"/index.html?v=2", 301, "", "./?v=2"},
        {"/app", 301, "", "app/"},
        {"/app/", 200, "<h1>app</h1>"},
        {"/main.js/", 301, "", "../main.js"},
        {"/empty/", 404, "404 page not found\n"},
        {"/secret.txt%00.png", 500, "500 Internal Server Error\n"},
        {"/data/a.json", 200, "{\"title\":\"A\"}"},
        {"/data/a.json/x", 404, "404 page not found\n"},
        {"/data/sub", 301, "", "sub/"},
        {"/data/", 200,
         "<pre>\n<a href=\"B.json\">B.json</a>\n<a href=\"a.json\">a.json</a>\n<a href=\"sub/\">sub/</a>\n</pre>\n"},
        {"/data/sub/", 200, "<pre>\n</pre>\n"},
        {"/template/v.must", 200, "Hello {{name}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Response response = mustGet(server, c.target);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 301) {
            EXPECT_EQ(response.header("Location"), c.location);
            EXPECT_EQ(response.header("Content-Length"), "0");
        } else {
            EXPECT_EQ(response.body, c.body);
        }
    }
    Response json = mustGet(server, "/data/a.json");
    EXPECT_EQ(json.header("Content-Type"), "application/json");
    EXPECT_EQ(json.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(json.header("Content-Length"), "13");
    EXPECT_TRUE(json.header("Last-Modified").has_value());
    EXPECT_EQ(mustGet(server, "/data/").header("Content-Type"), "text/html; charset=utf-8");

    // Every file and directory opened for these answers is closed again. The server closes a
    // streamed file right after its last byte went out, so allow it a moment.
    std::vector<std::string> open = descriptorsUnder(server, dir.path());
    // Waits at most 200 times 10 ms, about two seconds, and stops as soon as nothing is open.
    for (int i = 0; i < 200 && !open.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        open = descriptorsUnder(server, dir.path());
    }
    // Comparing with an empty list, rather than testing for emptiness, prints the paths still open
    // when this fails.
    EXPECT_EQ(open, std::vector<std::string>{});
}

TEST_F(FileRoutes, DirectoryOptionsAndTrace) {
    // Only the directory behind the route changes; the URL still begins with /data/, and the
    // template route keeps its default folder.
    ServerProcess server = ServerProcess::start(dir.path(), {"-data", "defs/", "-trace"});
    Response response = mustGet(server, "/data/a.json");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{\"title\":\"defs\"}");
    EXPECT_TRUE(server.waitForLog("resolved data folder: defs/a.json\n"));
    mustGet(server, "/template/v.must");
    EXPECT_TRUE(server.waitForLog("resolved template folder: template/v.must\n"));
}

TEST_F(FileRoutes, DocsRouteAnswersAndLogs) {
    std::string manual = (dir.path() / "manual").string();
    ServerProcess server = ServerProcess::start(dir.path(), {"-docs", manual, "-trace"});
    Response intro = mustGet(server, "/docs/guide/intro.md");
    EXPECT_EQ(intro.status, 200);
    EXPECT_EQ(intro.body, "# Intro");
    EXPECT_EQ(mustGet(server, "/docs/missing.md").status, 404);
    // Unlike /data/, the docs route gives no listing for an existing directory.
    Response folder = mustGet(server, "/docs/guide/");
    EXPECT_EQ(folder.status, 404);
    EXPECT_EQ(folder.body, "404 page not found\n");
    EXPECT_EQ(mustGet(server, "/docs/guide/intro.md%00.png").status, 404);
    EXPECT_TRUE(server.waitForLog("resolved docs folder: \"" + manual + "/guide/intro.md\"\n"));
    EXPECT_TRUE(server.waitForLog("fetch docs error: \"" + manual + "/missing.md\" with open " + manual +
                                  "/missing.md: no such file or directory\n"));
    EXPECT_TRUE(server.waitForLog("fetch docs stat error: \"" + manual + "/guide/\"\n"));
    // The log is expected to show the zero byte as the four visible characters \x00. The match
    // stops after "with open ", so the wording of the error stays unpinned.
    EXPECT_TRUE(server.waitForLog("fetch docs error: \"" + manual + "/guide/intro.md\\x00.png\" with open "));
}

TEST_F(FileRoutes, HeadGetsTheHeadersWithoutBodyAndKeepsTheConnection) {
    ServerProcess server = ServerProcess::start(dir.path());
    e2e::Client client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("HEAD /data/a.json HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The answer declares 13 bytes that never follow, hence the flag passed for HEAD; the ordinary
    // read below passes none.
    std::optional<Response> head = client.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Length"), "13");
    EXPECT_EQ(head->header("Content-Type"), "application/json");
    // The next answer on the same connection starts right after the head: no body was sent.
    ASSERT_TRUE(client.send("POST /data/a.json HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    std::optional<Response> post = client.read();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(post->body, "{\"title\":\"A\"}");
}

// Reads a response of `target` without keeping its body: the body's length and its last bytes.
struct Streamed {
    // A status of 0 and a declared length of -1 mean that no such value was read, which keeps a
    // missing Content-Length apart from a length of 0.
    int status = 0;
    std::int64_t declared = -1;
    std::int64_t received = 0;
    std::string tail;
};

// Relies on "Connection: close": the loop has no other sign of the end than the server closing, an
// error or the deadline. Without a connection the defaults come back, and the caller's status
// check fails.
Streamed streamWithoutKeeping(int port, const std::string& target, std::chrono::seconds limit) {
    Streamed result;
    e2e::Client client(port);
    if (!client.connected()) return result;
    client.send("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::string head;
    std::vector<char> block(1 << 20);
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool inBody = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{client.fd(), POLLIN, 0};
        // The one-second timeout brings the loop back to the deadline check even when the server
        // sends nothing.
        if (::poll(&p, 1, 1000) <= 0) continue;
        ssize_t n = ::recv(client.fd(), block.data(), block.size(), 0);
        if (n <= 0) break;
        std::string_view got(block.data(), static_cast<std::size_t>(n));
        if (!inBody) {
            // The head may arrive in pieces, with the blank line split between two of them, so the
            // search runs over all bytes gathered so far.
            head.append(got);
            std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            // "HTTP/1.1 " is 9 characters long, so the number starts there; likewise 16 is the
            // length of "Content-Length: ".
            result.status = std::atoi(head.c_str() + 9);
            std::size_t at = head.find("Content-Length: ");
            if (at != std::string::npos) result.declared = std::atoll(head.c_str() + at + 16);
            // Bytes behind the blank line already belong to the body and must be counted. The view
            // points into head, which is not changed after this.
            got = std::string_view(head).substr(end + 4);
        }
        result.received += static_cast<std::int64_t>(got.size());
        result.tail.append(got);
        // Trimming after each block keeps the memory use flat here as well; 64 bytes are more than
        // the 21 of the marker.
        if (result.tail.size() > 64) result.tail.erase(0, result.tail.size() - 64);
    }
    return result;
}

TEST_F(FileRoutes, LargeFileIsStreamedWithFlatMemory) {
    constexpr std::int64_t kSize = std::int64_t{1} << 30;
    const std::string marker = "end of the large file";
    {
        std::string path = dir.write("data/large.bin", "").string();
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Extends the empty file to 1 GiB without writing the data. The marker then fills the last
        // 21 bytes, so finding it at the end of the stream shows that the true end arrived.
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), kSize - static_cast<std::int64_t>(marker.size())),
                  static_cast<ssize_t>(marker.size()));
        ::close(fd);
    }
    ServerProcess server = ServerProcess::start(dir.path());
    long before = server.peakResidentKiB();

    Streamed streamed = streamWithoutKeeping(server.port(), "/data/large.bin", std::chrono::seconds(120));
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.declared, kSize);
    EXPECT_EQ(streamed.received, kSize);
    ASSERT_GE(streamed.tail.size(), marker.size());
    EXPECT_EQ(streamed.tail.substr(streamed.tail.size() - marker.size()), marker);

    std::optional<Response> head =
        e2e::exchange(server.port(), "HEAD /data/large.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), std::to_string(kSize));

    // Taken after the transfer; being a peak, it still shows memory that was released in the
    // meantime.
    long peak = server.peakResidentKiB();
    std::printf("peak resident set of the server: %ld KiB before, %ld KiB after 1 GiB\n", before, peak);
    // A reading of zero would satisfy the upper bound by itself. That bound is 64 MiB in KiB, a
    // sixteenth of the file, so a server holding the whole file in memory would exceed it.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024);
}

}  // namespace

// Permission failures as a client sees them, with the server run as an unprivileged user so that
// the cases can be provoked even when the tests run as root.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;

// Strips every permission bit from one file on each of the static, data and docs routes, then asks
// a server running as another user for them. Static and data answer 403, docs answers 404 and logs
// the cause, and one unreadable data file turns the whole catalogue into a 500. The last request
// shows that a readable file beside a locked one is still served.
TEST(Permissions, UnreadableFilesAre403ExceptOnTheDocsRouteAndInTheCatalogue) {
    e2e::ScratchDir dir;
    // The scratch folder is private to its creator; the server's user must be able to enter it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    dir.write("static/index.html", "<h1>home</h1>");
    dir.write("static/locked.txt", "secret");
    dir.write("data/a.json", "{\"title\":\"A\"}");
    dir.write("data/locked.json", "{\"title\":\"L\"}");
    dir.write("docs/locked.md", "secret");
    for (const char* locked : {"static/locked.txt", "data/locked.json", "docs/locked.md"}) {
        fs::permissions(dir.path() / locked, fs::perms::none);
    }
    // A non-root user who can still read a file of mode 0 would make the 403 expectations
    // meaningless. Root passes this check because the server then runs as someone else.
    if (::geteuid() != 0 && ::access((dir.path() / "static/locked.txt").c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this user can read files without permission bits";
    }
    // Stays empty until the start succeeds, so that the server outlives the try block that turns a
    // failed start into a skip.
    std::optional<e2e::ServerProcess> started;
    try {
        started.emplace(e2e::ServerProcess::startUnprivileged(dir.path(), {"-docs", "docs"}));
    } catch (const std::exception&) {
        GTEST_SKIP() << "the unprivileged user cannot run the server from where it was built";
    }
    e2e::ServerProcess& server = *started;

    auto site = e2e::get(server.port(), "/locked.txt");
    ASSERT_TRUE(site);
    EXPECT_EQ(site->status, 403);
    EXPECT_EQ(site->body, "403 Forbidden\n");
    EXPECT_EQ(site->header("Cache-Control"), "no-cache");

    auto data = e2e::get(server.port(), "/data/locked.json");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 403);
    EXPECT_EQ(data->header("Cache-Control"), "no-cache");

    auto docs = e2e::get(server.port(), "/docs/locked.md");
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->status, 404);
    // The client sees only a 404, so the log is the one place where the real cause shows.
    EXPECT_TRUE(server.waitForLog("fetch docs error: \"docs/locked.md\" with open docs/locked.md: permission denied"))
        << server.stderrText();

    auto catalogue = e2e::get(server.port(), "/api/view");
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->status, 500);
    EXPECT_TRUE(server.waitForLog("error with file read data/locked.json: permission denied")) << server.stderrText();

    auto page = e2e::get(server.port(), "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

}  // namespace

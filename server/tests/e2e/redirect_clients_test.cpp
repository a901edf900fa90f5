// Slash redirects followed by a real client (curl -L) must end at the same file, whatever bytes
// its name holds: the names are those of the listing's link table.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "http/path_text.hpp"
#include "harness.hpp"

namespace {

using e2e::ScratchDir;
using e2e::ServerProcess;

// Runs curl with `args`, returns what it wrote to standard output, or nullopt when curl cannot
// be run or does not finish in time.
std::optional<std::string> runCurl(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> raw;
        raw.push_back(const_cast<char*>("curl"));
        for (const std::string& arg : args) raw.push_back(const_cast<char*>(arg.c_str()));
        raw.push_back(nullptr);
        ::execvp("curl", raw.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    std::array<char, 4096> chunk;
    ssize_t got;
    while ((got = ::read(pipeFds[0], chunk.data(), chunk.size())) > 0) out.append(chunk.data(), got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
    return out;
}

const std::vector<std::string> kNames = {"a b.json", "x?y", "t:1", "x&y", "it's", "\xC3\xA9.json",
                                         "q\"<>#%", "h#dir", "p%25x"};

TEST(RedirectClients, CurlFollowsSlashRedirectsToTheSameName) {
    if (!runCurl({"--version"})) GTEST_SKIP() << "curl is not installed";
    ScratchDir dir;
    for (const std::string& name : kNames) {
        dir.write("data/" + name + "/in.txt", "in " + name + "\n");
        dir.write("static/" + name, "file " + name + "\n");
    }
    ServerProcess server = ServerProcess::start(dir.path(), {"-static", "static"});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        const std::string encoded = defview::percentEncodePath(name);
        // A folder without its slash, then a file with one.
        std::optional<std::string> listing =
            runCurl({"-sSL", "--max-time", "10", "--max-redirs", "3", base + "data/" + encoded});
        ASSERT_TRUE(listing);
        EXPECT_EQ(*listing, "<pre>\n<a href=\"in.txt\">in.txt</a>\n</pre>\n");
        std::optional<std::string> file =
            runCurl({"-sSL", "--max-time", "10", "--max-redirs", "3", base + encoded + "/"});
        ASSERT_TRUE(file);
        EXPECT_EQ(*file, "file " + name + "\n");
    }
}

}  // namespace

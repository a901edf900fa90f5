// The real executable from the command line to its first answers: help, command-line errors,
// start-up lines, listener failures and the greeting.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "main/command_line.hpp"

namespace {

using e2e::ScratchDir;
using e2e::ServerProcess;

constexpr auto kExitWait = std::chrono::seconds(10);

// The log lines of `text` without their "YYYY/MM/DD hh:mm:ss " stamps; a line without a valid
// stamp is kept whole, prefixed with "UNSTAMPED ", so that the comparison shows it.
std::vector<std::string> logMessages(const std::string& text) {
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::smatch match;
        if (std::regex_search(line, match, stamp)) {
            lines.push_back(match.suffix());
        } else {
            lines.push_back("UNSTAMPED " + line);
        }
    }
    return lines;
}

std::string usage() { return defview::usageText(DEFVIEW_BINARY); }

TEST(StartupHelp, UsageAloneOnStandardErrorAndStatusZero) {
    ScratchDir dir;
    for (std::string spelling : {"-h", "-help", "--help", "-help=1"}) {
        SCOPED_TRACE(spelling);
        ServerProcess process = ServerProcess::launch(dir.path(), {spelling, "-x"});
        EXPECT_EQ(process.waitExit(kExitWait), 0);
        EXPECT_EQ(process.stderrText(), usage());
        EXPECT_EQ(process.stdoutText(), "");
    }
}

TEST(StartupErrors, MessageThenUsageAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-x"}, "flag provided but not defined: -x"},
        {{"--x=1"}, "flag provided but not defined: -x"},
        {{"-P", "1"}, "flag provided but not defined: -P"},
        {{"-p", "9090", "-x"}, "flag provided but not defined: -x"},  // usage still shows the default 8080
        {{"---p"}, "bad flag syntax: ---p"},
        {{"-p"}, "flag needs an argument: -p"},
        {{"-trace=yes"}, "invalid boolean value \"yes\" for -trace: parse error"},
        {{"-trace="}, "invalid boolean value \"\" for -trace: parse error"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ServerProcess process = ServerProcess::launch(dir.path(), c.args);
        EXPECT_EQ(process.waitExit(kExitWait), 2);
        EXPECT_EQ(process.stderrText(), c.message + "\n" + usage());
        EXPECT_EQ(process.stdoutText(), "");
    }
}

TEST(StartupLines, TraceLinesInOrderThenTheServingLine) {
    ScratchDir dir;
    ServerProcess process = ServerProcess::start(dir.path(), {"-trace"});
    std::string port = std::to_string(process.port());
    ASSERT_TRUE(process.waitForLog("Serving on HTTP port: " + port + "\n"));
    EXPECT_EQ(logMessages(process.stderrText()),
              (std::vector<std::string>{"static folder: static", "data folder: ", "docs folder: ",
                                        "template folder: ", "Serving on HTTP port: " + port}));
    EXPECT_EQ(process.stdoutText(), "");
}

TEST(StartupLines, TraceLinesShowTheSettings) {
    ScratchDir dir;
    ServerProcess process = ServerProcess::start(
        dir.path(), {"-docs", "d o", "-template=t", "-data", "missing/data", "-static", "", "--trace=1"});
    std::string port = std::to_string(process.port());
    ASSERT_TRUE(process.waitForLog("Serving on HTTP port: " + port + "\n"));
    EXPECT_EQ(logMessages(process.stderrText()),
              (std::vector<std::string>{"static folder: ", "data folder: missing/data", "docs folder: d o",
                                        "template folder: t", "Serving on HTTP port: " + port}));
}

TEST(StartupLines, WithoutTraceOnlyTheServingLine) {
    ScratchDir dir;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-trace=false"}, {"-trace", "-trace=0"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ServerProcess process = ServerProcess::start(dir.path(), args);
        std::string port = std::to_string(process.port());
        ASSERT_TRUE(process.waitForLog("Serving on HTTP port: " + port + "\n"));
        EXPECT_EQ(logMessages(process.stderrText()), std::vector<std::string>{"Serving on HTTP port: " + port});
    }
}

TEST(StartupLines, EmptyPortServesOnAPortTheSystemPicks) {
    ScratchDir dir;
    ServerProcess process = ServerProcess::launch(dir.path(), {"-p="});
    ASSERT_TRUE(process.waitForLog("Serving on HTTP port: \n"));
    // A listener that failed would end the process at once.
    EXPECT_FALSE(process.waitForLog("listen tcp", std::chrono::milliseconds(300)));
    EXPECT_TRUE(process.running());
    EXPECT_EQ(logMessages(process.stderrText()), std::vector<std::string>{"Serving on HTTP port: "});
}

TEST(StartupFailures, PortInUseIsFatal) {
    ScratchDir dir;
    ServerProcess first = ServerProcess::start(dir.path());
    std::string port = std::to_string(first.port());
    ServerProcess second = ServerProcess::launch(dir.path(), {"-p", port});
    EXPECT_EQ(second.waitExit(kExitWait), 1);
    EXPECT_EQ(logMessages(second.stderrText()),
              (std::vector<std::string>{"Serving on HTTP port: " + port,
                                        "listen tcp :" + port + ": bind: address already in use"}));
    EXPECT_TRUE(first.running());
}

TEST(StartupFailures, PortTextThatCannotBeListenedOn) {
    struct Case {
        std::string portText;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"abc", "listen tcp: address tcp/abc: unknown port"},
        {"99999", "listen tcp: address 99999: invalid port"},
        {":127.0.0.1:8080", "listen tcp: address ::127.0.0.1:8080: too many colons in address"},
        {"127.0.0.1:8080", "listen tcp: address :127.0.0.1:8080: too many colons in address"},
        {"-trace", "listen tcp: address tcp/-trace: unknown port"},  // taken as the port; tracing stays off
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portText);
        ServerProcess process = ServerProcess::launch(dir.path(), {"-p", c.portText});
        EXPECT_EQ(process.waitExit(kExitWait), 1);
        EXPECT_EQ(logMessages(process.stderrText()),
                  (std::vector<std::string>{"Serving on HTTP port: " + c.portText, c.message}));
        EXPECT_EQ(process.stdoutText(), "");
    }
}

// A small open-file limit costs threads, never the start: as many threads serve as leave a quarter
// of the limit for connections, one line says so when that is fewer than the CPUs, and the
// connections the limit leaves room for are all served.
TEST(StartupLimits, FewDescriptorsGiveFewerThreadsNotAFailure) {
    const std::vector<int> all = e2e::allowedCpus();
    ASSERT_FALSE(all.empty());
    struct Case {
        int openFiles;
        std::vector<int> cpus;
        bool fewerThreads;  // whether the limit leaves room for fewer threads than CPUs
    };
    // Room for a thread per CPU: each holds its epoll set and the opens of its pass.
    const int roomy = std::max(48, 8 * (static_cast<int>(all.size()) + 2));
    std::vector<Case> cases = {{roomy, all, false}};
    if (all.size() >= 2) cases.push_back({48, {all[0], all[1]}, false});
    // 16 descriptors: 12 for threads and what is open already, well under 15 CPUs.
    if (all.size() >= 12) cases.push_back({16, all, true});
    const std::regex fewer(R"(serving with (\d+) threads? for (\d+) CPUs: the open-file limit of (\d+) leaves room for no more)");
    for (const Case& c : cases) {
        const std::string limit = std::to_string(c.openFiles);
        SCOPED_TRACE(limit + " descriptors on CPUs " + e2e::cpuList(c.cpus));
        ScratchDir dir;
        ServerProcess server = ServerProcess::startThrough(
            {"prlimit", "--nofile=" + limit + ":" + limit, "taskset", "-c", e2e::cpuList(c.cpus)}, dir.path());
        // A quarter of the limit is left for connections: that many are served at once, less the
        // one or two that the harness's start-up probe may still hold.
        std::vector<std::unique_ptr<e2e::Client>> clients;
        for (int i = 0; i < c.openFiles / 4 - 2; ++i) {
            clients.push_back(std::make_unique<e2e::Client>(server.port()));
            ASSERT_TRUE(clients.back()->send("GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        for (auto& client : clients) {
            std::optional<e2e::Response> response = client->read();
            ASSERT_TRUE(response) << server.stderrText();
            EXPECT_EQ(response->status, 200);
        }
        std::vector<std::string> lines = logMessages(server.stderrText());
        std::smatch match;
        const bool saysFewer = lines.size() > 1 && std::regex_match(lines[1], match, fewer);
        EXPECT_EQ(saysFewer, c.fewerThreads) << server.stderrText();
        if (saysFewer) {
            EXPECT_GE(std::stoul(match[1]), 1u);
            EXPECT_LT(std::stoul(match[1]), c.cpus.size());
            EXPECT_EQ(match[2], std::to_string(c.cpus.size()));
            EXPECT_EQ(match[3], limit);
        }
        EXPECT_EQ(server.stderrText().find("accept"), std::string::npos) << server.stderrText();
    }
}

// Too few descriptors for even one thread: the fatal line names the call that failed.
TEST(StartupLimits, NoRoomForOneThreadNamesWhatFailed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks fail with five descriptors";
#endif
    ScratchDir dir;
    ServerProcess process = ServerProcess::launch(dir.path(), {"-p", "0"}, false, {"prlimit", "--nofile=5:5"});
    EXPECT_EQ(process.waitExit(kExitWait), 1);
    std::vector<std::string> lines = logMessages(process.stderrText());
    ASSERT_EQ(lines.size(), 2u) << process.stderrText();
    EXPECT_EQ(lines[0], "Serving on HTTP port: 0");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("serve: [a-z_0-9]+: too many open files"))) << lines[1];
}

TEST(Greeting, AnswersEveryMethodAndLogsTheDecodedPath) {
    ScratchDir dir;
    ServerProcess process = ServerProcess::start(dir.path());
    const std::string greeting = "<h1>Welcome to my web server!</h1>";

    struct Case {
        std::string method;
        std::string target;
        std::string loggedPath;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/", "/api/"},
        {"POST", "/api/x?y=1", "/api/x"},
        {"DELETE", "/api/view/", "/api/view/"},
        {"GET", "/api/a%20b", "/api/a b"},
        {"GET", "/api/a%0Ab%7F%5C", "/api/a\\x0ab\\x7f\\"},  // control bytes cannot forge a line
        {"HEAD", "/api/View", "/api/View"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        bool head = c.method == "HEAD";
        std::optional<e2e::Response> response = e2e::exchange(
            process.port(), c.method + " " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", head);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(response->header("Content-Length"), "34");
        EXPECT_EQ(response->body, head ? "" : greeting);
        EXPECT_TRUE(process.waitForLog("fetch api: \"" + c.loggedPath + "\"\n"));
    }
    std::vector<std::string> lines = logMessages(process.stderrText());
    EXPECT_EQ(lines.size(), 1 + cases.size());  // the serving line, then one line per request
}

}  // namespace

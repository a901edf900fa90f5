#pragma once

// Helpers for end-to-end tests: a scratch working folder, the real server started in it on a free
// loopback port, and a raw HTTP/1.x client that reads responses byte for byte.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace e2e {

// A temporary folder, removed with everything in it when the object goes.
using ScratchDir = test_support::TempDir;

int freePort();

// The real executable, started with `args` in `workDir`. Its standard error goes to a file that
// the test can read. Killed (SIGKILL) and reaped when the object goes.
class ServerProcess {
public:
    // Starts the server with "-p PORT" appended to args, waits until it accepts connections.
    static ServerProcess start(const std::filesystem::path& workDir, std::vector<std::string> args = {});
    // The same, run as an unprivileged user ("nobody") when the tests run as root, so that
    // permission failures can be provoked; as any other user it is start().
    static ServerProcess startUnprivileged(const std::filesystem::path& workDir, std::vector<std::string> args = {});
    // The same, run through a command that then runs it (e.g. {"prlimit", "--nofile=48:48"}).
    static ServerProcess startThrough(const std::vector<std::string>& runner, const std::filesystem::path& workDir,
                                      std::vector<std::string> args = {});
    // Starts the executable with exactly these args and does not wait for a listener; with a
    // runner, that command is started with the executable and the args after its own.
    static ServerProcess launch(const std::filesystem::path& workDir, std::vector<std::string> args,
                                bool unprivileged = false, const std::vector<std::string>& runner = {});

    ServerProcess(ServerProcess&& other) noexcept;
    ServerProcess& operator=(ServerProcess&&) = delete;
    ~ServerProcess();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the process to end; returns its exit status, or -1 on timeout (then kills it).
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string stderrText() const;
    std::string stdoutText() const;
    // Waits until standard error holds `text`.
    bool waitForLog(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // VmRSS / VmHWM of the process in KiB (0 when unknown), and its number of open descriptors.
    long residentKiB() const;
    long peakResidentKiB() const;
    int openDescriptors() const;

private:
    ServerProcess() = default;
    static ServerProcess startAs(const std::filesystem::path& workDir, std::vector<std::string> args, bool unprivileged,
                                 const std::vector<std::string>& runner = {});
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path stderrPath_;
    std::filesystem::path stdoutPath_;
    bool reaped_ = false;
    int status_ = -1;
};

struct Response {
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // de-chunked
    std::string rawHead;    // status line and headers as received, through the empty line
    bool chunked = false;

    // First value of a header (exact name), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    int count(std::string_view name) const;
};

// One TCP connection to 127.0.0.1 with bounded waits.
class Client {
public:
    explicit Client(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    void shutdownSend();
    // Reads one response. For a HEAD request pass headRequest so no body is expected.
    std::optional<Response> read(bool headRequest = false);
    // Everything until the server closes (or the timeout).
    std::string readAll();
    // True when the server closed the connection (end of stream or reset) within the wait. The
    // wait is a bound, not a timing: it ends as soon as the close is seen.
    bool closedByPeer(std::chrono::milliseconds wait = std::chrono::seconds(10));
    int fd() const { return fd_; }

private:
    bool fill();  // reads more bytes into buffer_; false on close/timeout
    int fd_ = -1;
    std::chrono::milliseconds timeout_;
    std::string buffer_;
};

// Sends one request on a new connection and reads one response.
std::optional<Response> exchange(int port, std::string_view request, bool headRequest = false);

// A GET with Host and Connection: close.
std::optional<Response> get(int port, std::string_view target, std::string_view extraHeaders = "");

// The CPUs this test may run on, and a list of them for taskset.
std::vector<int> allowedCpus();
std::string cpuList(const std::vector<int>& cpus);

}  // namespace e2e

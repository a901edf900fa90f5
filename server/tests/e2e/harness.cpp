/*
 * Runs a server executable as a child process and talks to it over loopback TCP with a small HTTP
 * client, so that tests can look at exit status, logs, /proc figures and raw responses. Starting
 * goes from startAs, which picks a port and retries, through launch, which forks and execs, to a
 * probe request that must be answered. After that pid_ and reaped_ track the child: once waitpid
 * has collected it, the pid must not be signalled or waited for again. Client gathers received
 * bytes in buffer_, and read() takes one response off its front, leaving later bytes for the next
 * call.
 */
#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before the number is returned, so the port is not reserved; startAs copes with
// losing it by trying again.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

namespace {

// Opens a connection and drops it at once, so a listening server sees a connection that carries no
// request.
bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A file that does not exist yet reads as an empty string, so the log getters can be called before
// the child has created its output files.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name must start the line and be followed by a colon, so a longer field with the same prefix
// does not match. strtol skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120. A
// missing process or field gives 0.
long statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

}  // namespace

ServerProcess ServerProcess::launch(const fs::path& workDir, std::vector<std::string> args, bool unprivileged,
                                   const std::vector<std::string>& runner) {
    ServerProcess process;
    // The pid separates test processes running at the same time, and the counter separates servers
    // started by one of them, so no two share an output file.
    static int counter = 0;
    std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    process.stderrPath_ = fs::temp_directory_path() / ("defview-stderr-" + tag);
    process.stdoutPath_ = fs::temp_directory_path() / ("defview-stdout-" + tag);
    std::vector<std::string> argv = runner;
    argv.push_back(DEFVIEW_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: setuid comes last because giving up root first would take away the
        // right to change the groups. Any failure ends the child with 126 rather than letting the
        // server run with more rights than asked for.
        if (unprivileged && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        }
        // This runs after the change of user, so workDir must be reachable by the unprivileged
        // user. The child leaves through _exit, which skips the exit handlers and stdio buffers
        // copied from the parent.
        if (::chdir(workDir.c_str()) != 0) ::_exit(127);
        // The output files are opened after the change of user too, so they belong to the user the
        // server runs as.
        int err = ::open(process.stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int out = ::open(process.stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::dup2(out, 1);
        ::close(err);
        ::close(out);
        // execvp wants a null-terminated array of pointers. These point into the strings of argv,
        // which therefore must not change before the call. With a runner, raw[0] is the runner's
        // command and is looked up in PATH.
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    process.pid_ = pid;
    return process;
}

ServerProcess ServerProcess::start(const fs::path& workDir, std::vector<std::string> args) {
    return startAs(workDir, std::move(args), false);
}

ServerProcess ServerProcess::startUnprivileged(const fs::path& workDir, std::vector<std::string> args) {
    return startAs(workDir, std::move(args), true);
}

ServerProcess ServerProcess::startThrough(const std::vector<std::string>& runner, const fs::path& workDir,
                                         std::vector<std::string> args) {
    return startAs(workDir, std::move(args), false, runner);
}

ServerProcess ServerProcess::startAs(const fs::path& workDir, std::vector<std::string> args, bool unprivileged,
                                     const std::vector<std::string>& runner) {
    // Each attempt takes a new port and a fresh copy of args, so "-p" is appended just once. When
    // an attempt fails, process goes out of scope at the end of the loop body, which kills that
    // child and removes its output files before the next try. Each attempt may wait about ten
    // seconds, but a child that exits early ends it at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = freePort();
        std::vector<std::string> withPort = args;
        withPort.push_back("-p");
        withPort.push_back(std::to_string(port));
        ServerProcess process = launch(workDir, withPort, unprivileged, runner);
        process.port_ = port;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && process.running()) {
            // The kernel completes connections as soon as the socket listens; an answer shows
            // that the server's threads are up. "OPTIONS *" is answered without a log line.
            if (canConnect(port) &&
                e2e::exchange(port, "OPTIONS * HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")) {
                return process;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The port was taken in between, or the server failed: try another port.
    }
    throw std::runtime_error("the server did not start");
}

// Setting the source's pid_ to -1 keeps its destructor from killing the child that now belongs to
// the new object.
ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      stderrPath_(std::move(other.stderrPath_)),
      stdoutPath_(std::move(other.stdoutPath_)),
      reaped_(other.reaped_),
      status_(other.status_) {}

ServerProcess::~ServerProcess() {
    // A reaped pid may already belong to an unrelated process, so it is not signalled. Otherwise
    // the wait after the kill keeps the child from staying behind as a zombie.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!stderrPath_.empty()) fs::remove(stderrPath_, ignored);
    if (!stdoutPath_.empty()) fs::remove(stdoutPath_, ignored);
}

// Also does the reaping: the first call after the child ends collects its status, and later calls
// answer from reaped_.
bool ServerProcess::running() {
    if (reaped_ || pid_ <= 0) return false;
    int status = 0;
    pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        reaped_ = true;
        // Death by signal is reported as a shell does it: SIGKILL, signal 9, becomes 137, while a
        // normal exit with 3 stays 3.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int ServerProcess::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (running()) {
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // status_ keeps its initial -1, so a later waitExit() returns -1 as well, and the
            // destructor leaves the pid alone.
            reaped_ = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string ServerProcess::stderrText() const { return readFile(stderrPath_); }
std::string ServerProcess::stdoutText() const { return readFile(stdoutPath_); }

bool ServerProcess::waitForLog(std::string_view text, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    // The file is read again in full on each round, and at least once, so a zero timeout still
    // finds text that is already there.
    do {
        if (stderrText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
}

long ServerProcess::residentKiB() const { return statusField(pid_, "VmRSS"); }
long ServerProcess::peakResidentKiB() const { return statusField(pid_, "VmHWM"); }

// Counts the entries of /proc/PID/fd. The error_code forms are used so that a process that has
// gone ends the count instead of throwing.
int ServerProcess::openDescriptors() const {
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

// The comparison is case-sensitive, so a test notices when the server changes the spelling of a
// header name.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

int Response::count(std::string_view name) const {
    int n = 0;
    for (const auto& entry : headers) n += entry.first == name ? 1 : 0;
    return n;
}

// A failed connect leaves fd_ at -1, which connected() reports. TCP_NODELAY makes small pieces go
// out at once instead of being held back to be joined with later ones.
Client::Client(int port, std::chrono::milliseconds timeout) : timeout_(timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

bool Client::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
        // closed connection into an error return; without it SIGPIPE would by default end the test
        // process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Client::shutdownSend() { ::shutdown(fd_, SHUT_WR); }

// The timeout applies to each call, not to a whole response, so a server that keeps sending little
// by little can hold read() for longer than timeout_.
bool Client::fill() {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    if (ready <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Gives nullopt if the connection closes or times out before the head, or a body of declared
// length, is complete. A 1xx answer counts as a response of its own, so the final one needs
// another call.
std::optional<Response> Client::read(bool headRequest) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill()) return std::nullopt;
    }
    Response response;
    response.rawHead = buffer_.substr(0, end + 4);
    buffer_.erase(0, end + 4);
    std::istringstream lines(response.rawHead);
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    response.statusLine = line;
    // In "HTTP/1.1 200 OK" the code starts at offset 9 and ends at 12; a shorter line leaves
    // status at 0.
    if (line.size() >= 12) response.status = std::atoi(line.c_str() + 9);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        response.headers.emplace_back(line.substr(0, colon), value);
    }
    // These responses end with the head even if it has a Content-Length, so waiting for a body
    // would run into the timeout.
    const bool noBody = headRequest || (response.status >= 100 && response.status < 200) || response.status == 204 ||
                        response.status == 304;
    if (noBody) return response;
    if (auto te = response.header("Transfer-Encoding"); te && *te == "chunked") {
        response.chunked = true;
        for (;;) {
            std::size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos) {
                if (!fill()) return std::nullopt;
            }
            // The size is hexadecimal, and stoul stops at the first other character, so "1a;x"
            // gives 26.
            std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
            buffer_.erase(0, lineEnd + 2);
            // The two extra bytes are the CRLF after the chunk data. For "5\r\nhello\r\n0\r\n\r\n"
            // the first round takes hello, and the second has size 0 and removes the final empty
            // line before leaving the loop.
            while (buffer_.size() < size + 2) {
                if (!fill()) return std::nullopt;
            }
            response.body.append(buffer_, 0, size);
            buffer_.erase(0, size + 2);
            if (size == 0) break;
        }
        return response;
    }
    if (auto length = response.header("Content-Length")) {
        std::size_t size = std::stoul(*length);
        while (buffer_.size() < size) {
            if (!fill()) return std::nullopt;
        }
        response.body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return response;
    }
    // With neither chunks nor a length, the body runs until the server closes; a timeout ends it
    // too, and what has arrived is returned.
    while (fill()) {
    }
    response.body = std::move(buffer_);
    buffer_.clear();
    return response;
}

std::string Client::readAll() {
    while (fill()) {
    }
    std::string all = std::move(buffer_);
    buffer_.clear();
    return all;
}

bool Client::closedByPeer(std::chrono::milliseconds wait) {
    auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The floor of 1 ms matters because poll takes a negative timeout as waiting forever, and
        // 0 would make the loop spin.
        int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 1)));
        if (ready <= 0) continue;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return true;
        // Data that arrives before the close is kept, so read() can still parse it afterwards.
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return false;
}

std::optional<Response> exchange(int port, std::string_view request, bool headRequest) {
    Client client(port);
    if (!client.connected() || !client.send(request)) return std::nullopt;
    return client.read(headRequest);
}

// Each line in extraHeaders must end with its own CRLF, since the empty line that closes the head
// is appended directly after it.
std::optional<Response> get(int port, std::string_view target, std::string_view extraHeaders) {
    std::string request = "GET ";
    request.append(target);
    request.append(" HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n");
    request.append(extraHeaders);
    request.append("\r\n");
    // The namespace is needed: the std::string argument brings std::exchange into the lookup, and
    // that would be a closer match than converting to string_view.
    return e2e::exchange(port, request);
}

// Returns an empty list when the affinity mask cannot be read.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

// {0, 2, 3} becomes "0,2,3", and an empty vector gives an empty string.
std::string cpuList(const std::vector<int>& cpus) {
    std::string list;
    for (int cpu : cpus) list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

}  // namespace e2e

#include "serving/server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"
#include "base/system_failure.hpp"
#include "reads/pass_cache.hpp"
#include "serving/worker.hpp"

namespace defview {

namespace {

// Descriptors each serving thread may hold besides its connections: its epoll set, the opens its
// pass keeps, and the one open of the handler at work (a document being read, a directory being
// listed). The listening socket and the three wake-up descriptors are shared.
constexpr std::size_t kDescriptorsPerThread = 1 + kMaxOpensKept + 1;

// A head of many fields grows blocks of megabytes for its one request (the input, the list of
// fields). glibc's allocator raises its mapping threshold to the largest block freed, after
// which such blocks are cut from the heaps and, once freed, stay resident between the small
// blocks kept for later requests. With fixed thresholds every block from this size on has a
// mapping of its own, given back to the system when it is freed, and a heap gives back free
// room at its top beyond twice that.
constexpr int kOwnMappingBytes = 256 * 1024;

void giveLargeBlocksBackWhenFreed() {
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kOwnMappingBytes);
}

// The CPUs the process may run on (its affinity mask).
std::size_t cpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

// The soft open-file limit, raised to the hard one first where the system allows it.
std::size_t openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    constexpr rlim_t kLargest = 1 << 30;
    return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, kLargest));
}

// Descriptors open right now (standard streams, the listening socket, whatever was inherited).
std::size_t descriptorsInUse() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        ++count;
    }
    // The iteration's own descriptor was counted too.
    return error || count == 0 ? 4 : count - 1;
}

// One thread per CPU, as far as the open-file limit allows while it keeps at least a quarter of
// itself for connections; always one thread, which then fails by name if it cannot be made.
// `inUse` counts what is open already and what serving adds besides the threads.
std::size_t threadCount(std::size_t cpus, std::size_t limit, std::size_t inUse) {
    const std::size_t forThreads = limit - (limit + 3) / 4;
    const std::size_t budget = forThreads > inUse ? (forThreads - inUse) / kDescriptorsPerThread : 0;
    return std::clamp<std::size_t>(budget, 1, cpus);
}

class Server {
public:
    Server(UniqueFd listener, const RouteTable& routes) : listener_(std::move(listener)) {
        const std::size_t cpus = cpuCount();
        const std::size_t limit = openFileLimit();
        const std::size_t wanted = threadCount(cpus, limit, descriptorsInUse() + 3);
        shared_.listenFd = listener_.get();
        // The listening socket is watched in every thread's set; each accept takes the
        // connection out from under the others, so it must never block.
        const int flags = ::fcntl(listener_.get(), F_GETFL);
        if (flags < 0 || ::fcntl(listener_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
            failure_ = SystemFailure{"serve: fcntl", errno};
            return;
        }
        for (auto [held, shared] : {std::pair{&stop_, &shared_.stopFd}, std::pair{&evict_, &shared_.evictFd},
                                    std::pair{&handOn_, &shared_.handOnFd}}) {
            held->reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
            if (!*held) {
                failure_ = SystemFailure{"serve: eventfd", errno};
                return;
            }
            *shared = held->get();
        }
        for (std::size_t i = 0; i < wanted; ++i) {
            auto worker = std::make_unique<Worker>(shared_, routes, i);
            SystemResult<Done> setUp = worker->setUp();
            if (!setUp.ok()) {
                // Fewer threads serve; only the first one is indispensable.
                if (i == 0) failure_ = SystemFailure{"serve: " + setUp.error().call, setUp.error().code};
                break;
            }
            workers_.push_back(std::move(worker));
        }
        shared_.eviction.setThreads(workers_.size());
        shared_.loads.setThreads(workers_.size());
        if (!failure_ && workers_.size() < cpus) {
            const std::size_t threads = workers_.size();
            logLine("serving with " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") + " for " +
                    std::to_string(cpus) + " CPUs: the open-file limit of " + std::to_string(limit) +
                    " leaves room for no more");
        }
    }

    // A program fault that escapes a handler's recovery ends the process with one fatal line, as
    // it does on the main thread, rather than an abort without a word.
    static void runEndingOnProgramFault(Worker& worker) {
        try {
            worker.run();
        } catch (const ProgramFault& fault) {
            logFatal(fault.what());
        }
    }

    SystemFailure run() {
        if (failure_) return *failure_;
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < workers_.size(); ++i) {
            Worker& worker = *workers_[i];
            threads.emplace_back([&worker] { runEndingOnProgramFault(worker); });
        }
        runEndingOnProgramFault(*workers_[0]);
        // Accepting failed for good: every thread has seen the stop; join them before they go.
        wakeThrough(stop_.get());
        for (std::thread& thread : threads) thread.join();
        std::lock_guard<std::mutex> lock(shared_.failureMutex);
        // Worker 0 returns only once a failure was kept.
        return shared_.failure.value_or(SystemFailure{"serve", 0});
    }

private:
    UniqueFd listener_;
    UniqueFd stop_;
    UniqueFd evict_;
    UniqueFd handOn_;
    ServingShared shared_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::optional<SystemFailure> failure_;  // of the set-up
};

}  // namespace

SystemFailure serve(UniqueFd listener, const RouteTable& routes) {
    // A client that goes away mid-sendfile must cost its connection only, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    // Accepted sockets inherit it: one call here instead of one per connection.
    int on = 1;
    ::setsockopt(listener.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    giveLargeBlocksBackWhenFreed();
    Server server(std::move(listener), routes);
    return server.run();
}

}  // namespace defview

#include "core/server.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.hpp"
#include "base/system_error.hpp"
#include "core/connection.hpp"
#include "core/endpoint_text.hpp"

namespace defview {

namespace {

using asio::ip::tcp;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptRetry = std::chrono::milliseconds(1000);

// As many threads as CPUs the process may run on (its affinity mask).
std::size_t threadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

bool isTemporaryAcceptError(const std::error_code& error) {
    switch (error.value()) {
        case EINTR: case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAGAIN:
        case ECONNABORTED: case ECONNRESET: case ETIMEDOUT: case EPROTO: case EPERM:
        // Network errors already pending on the new connection are reported by accept itself.
        case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
        case EOPNOTSUPP: case ENETUNREACH:
            return error.category() == std::system_category() || error.category() == asio::system_category();
        default:
            return false;
    }
}


bool isResourceShortage(const std::error_code& error) {
    const int code = error.value();
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

std::string durationText(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

std::string localAddressText(const tcp::acceptor& acceptor) {
    std::error_code error;
    tcp::endpoint local = acceptor.local_endpoint(error);
    return error ? "" : endpointText(local);
}

class Server {
public:
    Server(UniqueFd listener, const RouteTable& routes) : routes_(routes) {
        const std::size_t count = threadCount();
        for (std::size_t i = 0; i < count; ++i) {
            contexts_.push_back(std::make_unique<asio::io_context>(1));
            // Make each thread's reactor now, so its descriptors exist from the start rather than
            // appearing with the first connection a thread serves.
            asio::steady_timer warmUp(*contexts_.back());
            warmUp.expires_after(std::chrono::seconds(0));
            warmUp.async_wait([](std::error_code) {});
            warmUp.cancel();
            std::error_code ignored;
            tcp::socket probe(*contexts_.back());
            probe.open(tcp::v4(), ignored);
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        tcp protocol = address.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
        // Every thread accepts for itself on its own descriptor of the one listening socket: no
        // connection is handed from thread to thread, and a busy thread simply takes fewer.
        std::error_code error;
        for (std::size_t i = 0; i < contexts_.size() && !error; ++i) {
            const int fd = i == 0 ? listener.release() : ::fcntl(acceptors_[0]->native_handle(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                error = std::error_code(errno, std::system_category());
                break;
            }
            acceptors_.push_back(std::make_unique<tcp::acceptor>(*contexts_[i]));
            acceptors_.back()->assign(protocol, fd, error);
        }
        if (error) failure_ = "accept tcp: " + systemErrorText(error.value());
    }

    std::string run() {
        if (!failure_.empty()) return failure_;
        for (std::size_t i = 0; i < contexts_.size(); ++i) {
            asio::co_spawn(*contexts_[i], acceptLoop(i), [](std::exception_ptr) {});
        }
        std::vector<std::thread> workers;
        for (std::size_t i = 1; i < contexts_.size(); ++i) {
            asio::io_context& context = *contexts_[i];
            workers.emplace_back([&context] {
                auto guard = asio::make_work_guard(context);
                context.run();
            });
        }
        contexts_[0]->run();
        // Accepting failed for good: stop the other threads too before their contexts go.
        for (auto& context : contexts_) context->stop();
        for (std::thread& worker : workers) worker.join();
        std::lock_guard<std::mutex> lock(failureMutex_);
        return failure_;
    }

private:
    // A shortage of descriptors or memory hits every thread's loop at once: only the first thread
    // logs it, the others back off the same way in silence, so the log shows one line per retry
    // as a single accepting thread would write. A failure of one connection is logged where seen.
    asio::awaitable<void> acceptLoop(std::size_t index) {
        tcp::acceptor& acceptor = *acceptors_[index];
        asio::io_context& context = *contexts_[index];
        auto delay = std::chrono::milliseconds(0);
        asio::steady_timer timer(context);
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(context, kNoThrow);
            if (error) {
                if (isTemporaryAcceptError(error)) {
                    delay = delay.count() == 0 ? kFirstAcceptRetry : std::min(delay * 2, kMaxAcceptRetry);
                    if (index == 0 || !isResourceShortage(error)) {
                        logLine("http: Accept error: accept tcp " + localAddressText(acceptor) + ": accept4: " +
                                systemErrorText(error.value()) + "; retrying in " + durationText(delay));
                    }
                    timer.expires_after(delay);
                    co_await timer.async_wait(kNoThrow);
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(failureMutex_);
                    if (failure_.empty()) {
                        failure_ = "accept tcp " + localAddressText(acceptor) + ": accept4: " +
                                   systemErrorText(error.value());
                    }
                }
                contexts_[0]->stop();
                co_return;
            }
            delay = std::chrono::milliseconds(0);
            asio::co_spawn(context, serveConnection(std::move(socket), routes_), [](std::exception_ptr) {});
        }
    }

    const RouteTable& routes_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;  // one per context, same listening socket
    std::mutex failureMutex_;
    std::string failure_;
};

}  // namespace

std::string serve(UniqueFd listener, const RouteTable& routes) {
    // A client that goes away mid-sendfile must cost its connection only, not the process.
    ::signal(SIGPIPE, SIG_IGN);
    Server server(std::move(listener), routes);
    return server.run();
}

}  // namespace defview

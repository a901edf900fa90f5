#include "core/worker.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "base/log.hpp"
#include "base/system_error.hpp"
#include "core/endpoint_text.hpp"

namespace defview {

namespace {

constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptRetry = std::chrono::milliseconds(1000);
constexpr int kMaxEvents = 256;

// Tags of the two descriptors in every epoll set that are not connections.
char listenTag;
char stopTag;

bool isTemporaryAcceptError(int code) {
    switch (code) {
        case EINTR: case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAGAIN:
        case ECONNABORTED: case ECONNRESET: case ETIMEDOUT: case EPROTO: case EPERM:
        // Network errors already pending on the new connection are reported by accept itself.
        case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH:
        case EOPNOTSUPP: case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

bool isResourceShortage(int code) { return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM; }

std::string durationText(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

}  // namespace

Worker::Worker(ServingShared& shared, const RouteTable& routes, std::size_t index)
    : shared_(shared), routes_(routes), index_(index) {}

Worker::~Worker() {
    connections_.clear();
    if (epoll_ >= 0) ::close(epoll_);
}

SystemResult<Done> Worker::setUp() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) return SystemFailure{"epoll_create1", errno};
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.ptr = &stopTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.stopFd, &stop) != 0) return SystemFailure{"epoll_ctl", errno};
    if (!watchListener()) return SystemFailure{"epoll_ctl", errno};
    return Done{};
}

bool Worker::watchListener() {
    // Exclusive: a new connection wakes one of the threads waiting, not all of them.
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = &listenTag;
    listening_ = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.listenFd, &listen) == 0;
    return listening_;
}

void Worker::callAfter(Connection& connection, std::chrono::milliseconds wait) {
    auto& queue = wait.count() == 0 ? dueNow_ : dueLater_;
    queue.emplace_back(Clock::now() + wait, &connection);
}

bool Worker::watchWritable(Connection& connection) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &connection;
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd(), &event) == 0;
}

void Worker::freeClosed() {
    for (Connection* connection : closed_) connections_.free(*connection);
    closed_.clear();
}

// One connection per readiness: the set stays ready while more wait, and another thread may take
// the next one meanwhile.
void Worker::acceptOne() {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(shared_.listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) acceptFailed(errno);
        return;
    }
    acceptDelay_ = std::chrono::milliseconds(0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection& connection = connections_.add(
        std::make_unique<Connection>(fd, connections_.nextSlot(), endpointText(peer), routes_, *this, context_));
    // Registered once, edge-triggered: no change is asked for per request. Room to write is
    // watched only once an answer did not fit (watchWritable).
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &connection;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        connections_.free(connection);
        return;
    }
    // Its request is often here already: it is read in this pass, without a wait.
    pass_.push_back(&connection);
}

// A shortage of descriptors or memory hits every thread at once: only the first thread logs it,
// the others back off the same way in silence, so the log shows one line per retry as a single
// accepting thread would write. A failure of one connection is logged where seen.
void Worker::acceptFailed(int code) {
    if (isTemporaryAcceptError(code)) {
        acceptDelay_ = acceptDelay_.count() == 0 ? kFirstAcceptRetry : std::min(acceptDelay_ * 2, kMaxAcceptRetry);
        if (index_ == 0 || !isResourceShortage(code)) {
            logLine("http: Accept error: accept tcp " + localAddressText(shared_.listenFd) + ": accept4: " +
                    systemErrorText(code) + "; retrying in " + durationText(acceptDelay_));
        }
        // The listening socket stays ready: leave the set until the delay is over.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
        listening_ = false;
        acceptAgainAt_ = Clock::now() + acceptDelay_;
        return;
    }
    stopServing(SystemFailure{"accept tcp " + localAddressText(shared_.listenFd) + ": accept4", code});
}

// The first failure for good is kept; every thread is told to stop.
void Worker::stopServing(SystemFailure failure) {
    {
        std::lock_guard<std::mutex> lock(shared_.failureMutex);
        if (!shared_.failure) shared_.failure = std::move(failure);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(shared_.stopFd, &one, sizeof one);
}

int Worker::nextTimeout() const {
    Clock::time_point next = Clock::time_point::max();
    if (!dueNow_.empty()) next = std::min(next, dueNow_.front().first);
    if (!dueLater_.empty()) next = std::min(next, dueLater_.front().first);
    if (!listening_) next = std::min(next, acceptAgainAt_);
    if (next == Clock::time_point::max()) return -1;
    const auto now = Clock::now();
    if (next <= now) return 0;
    // Rounded up, so that the wait never ends just before the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void Worker::runDeadlines() {
    const auto now = Clock::now();
    for (auto* queue : {&dueNow_, &dueLater_}) {
        while (!queue->empty() && queue->front().first <= now) {
            Connection* connection = queue->front().second;
            queue->pop_front();
            connection->onDeadline();
            if (connection->mayBeFreed()) connections_.free(*connection);
        }
    }
    if (!listening_ && acceptAgainAt_ <= now && !watchListener()) acceptAgainAt_ = now + kMaxAcceptRetry;
}

void Worker::run() {
    epoll_event events[kMaxEvents];
    for (;;) {
        const int count = ::epoll_wait(epoll_, events, kMaxEvents, nextTimeout());
        if (count < 0 && errno != EINTR) {
            stopServing(SystemFailure{"epoll_wait", errno});
            return;
        }
        for (int i = 0; i < count; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &stopTag) return;
            if (tag == &listenTag) {
                acceptOne();
                continue;
            }
            auto* connection = static_cast<Connection*>(tag);
            if (connection->closed()) continue;  // closed in this pass, its descriptor since reused
            connection->onEvents(events[i].events);
            // A wait reports each descriptor once, and an accepted connection is new: no
            // connection is in the pass twice.
            pass_.push_back(connection);
        }
        // First every ready request is read, then all are answered: answers made after the last
        // read may share their opens.
        for (Connection* connection : pass_) connection->readAhead();
        for (Connection* connection : pass_) {
            connection->advance();
            if (connection->mayBeFreed()) closed_.push_back(connection);
        }
        pass_.clear();
        context_.passCache.endPass();
        freeClosed();
        runDeadlines();
    }
}

}  // namespace defview

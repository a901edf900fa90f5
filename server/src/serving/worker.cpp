#include "serving/worker.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "base/file_failure.hpp"
#include "base/log.hpp"
#include "base/system_error.hpp"
#include "serving/endpoint_text.hpp"

namespace defview {

namespace {

constexpr int kMaxEvents = 256;

// Tags of the descriptors in every epoll set that are not connections.
char listenTag;
char stopTag;
char shortageTag;
char handOnTag;

}  // namespace

void wakeThrough(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(eventFd, &one, sizeof one);
}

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
    // Edge-triggered and never read: each episode's call wakes every thread once.
    epoll_event shortage{};
    shortage.events = EPOLLIN | EPOLLET;
    shortage.data.ptr = &shortageTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.shortageFd, &shortage) != 0) return SystemFailure{"epoll_ctl", errno};
    // Edge-triggered, never read, and exclusive: each call wakes one thread that sleeps, if any.
    epoll_event handOn{};
    handOn.events = EPOLLIN | EPOLLET | EPOLLEXCLUSIVE;
    handOn.data.ptr = &handOnTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.handOnFd, &handOn) != 0) return SystemFailure{"epoll_ctl", errno};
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

// Out of the set and in again: the set's place in the listening socket's wait goes to the end.
void Worker::waitBehindOthers() {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
    // Failing, it is tried again after the pass (runDeadlines).
    watchListener();
}

void Worker::callAfter(Connection& connection, std::chrono::milliseconds wait) {
    auto& queue = wait.count() == 0 ? dueNow_ : dueLater_;
    queue.emplace_back(Clock::now() + wait, &connection);
}

bool Worker::watchWritable(Connection& connection) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &connection;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd(), &event) == 0) return true;
    // Accepted in this pass, it is not in the set yet.
    return errno == ENOENT && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection.fd(), &event) == 0;
}

void Worker::freeClosed() {
    for (Connection* connection : closed_) connections_.free(*connection);
    closed_.clear();
}

// The first failure for good is kept; every thread is told to stop.
void Worker::stopServing(SystemFailure failure) {
    {
        std::lock_guard<std::mutex> lock(shared_.failureMutex);
        if (!shared_.failure) shared_.failure = std::move(failure);
    }
    wakeThrough(shared_.stopFd);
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
    listenAgainWhenDue(now);
}

void Worker::run() {
    epoll_event events[kMaxEvents];
    for (;;) {
        const int count = ::epoll_wait(epoll_, events, kMaxEvents, nextTimeout());
        if (count < 0 && errno != EINTR) {
            stopServing(SystemFailure{"epoll_wait", errno});
            return;
        }
        thread_.passBegan =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        for (int i = 0; i < count; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &stopTag) return;
            if (tag == &listenTag) {
                acceptAll();
                continue;
            }
            if (tag == &handOnTag) {
                // Meant for a thread within its share; the one that called may see it too.
                if (shared_.loads.withinShare(index_, connections_.size())) acceptAll();
                continue;
            }
            if (tag == &shortageTag) {
                afterTurns(takeTurns());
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
        watchAccepted();
        pass_.clear();
        thread_.endPass();
        freeClosed();
        runDeadlines();
        // For the turns of other threads' shortages: who has waited longest.
        publishOldestIdle();
        shared_.loads.publish(index_, connections_.size());
    }
}

}  // namespace defview

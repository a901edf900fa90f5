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

constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptRetry = std::chrono::milliseconds(1000);
constexpr int kMaxEvents = 256;
constexpr int kMaxAcceptsPerWake = 64;

// Tags of the descriptors in every epoll set that are not connections.
char listenTag;
char stopTag;
char shortageTag;
char handOnTag;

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

// Clients queued on the listening socket for an accept; one when that cannot be told.
std::size_t clientsWaiting(int listenFd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state != TCP_LISTEN) return 1;
    return info.tcpi_unacked;
}

std::string durationText(std::chrono::milliseconds delay) {
    if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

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

// Every connection waiting is taken while this thread is awake (up to a pass's worth): each
// wake-up of the loop costs a wait. Only the first accept of a wake-up was reported ready: a later
// one may fail for want of a descriptor with no connection waiting (accept takes the descriptor
// first), so its failure ends the loop without a back-off; a connection still waiting wakes the
// loop again and its first accept fails for good.
//
// The listening socket wakes the first of the threads asleep in the order they joined its wait,
// and a thread that is awake takes what waits before a thread just woken can: a burst of clients,
// or clients that come one at a time, would mostly stay with one thread. A thread past its share
// of the connections (ThreadLoads) takes one per wake-up, so that none waits on it, joins the
// wait anew behind the others, so that they are woken first, and wakes a sleeping thread for the
// others that may wait.
void Worker::acceptAll() {
    for (int i = 0; i < kMaxAcceptsPerWake && listening_; ++i) {
        if (!shared_.loads.withinShare(index_, connections_.size())) {
            if (i == 0) {
                waitBehindOthers();
            } else {
                wakeThrough(shared_.handOnFd);
                return;
            }
        }
        if (acceptNext()) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK && (i == 0 || !isTemporaryAcceptError(errno))) acceptFailed(errno);
        return;
    }
}

// Room was made for `count` clients: they are taken now, whether or not this thread listens.
void Worker::acceptUpTo(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!acceptNext()) return;  // taken by another thread, or the room by another open
    }
}

bool Worker::acceptNext() {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(shared_.listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    adopt(fd, peer);
    return true;
}

void Worker::adopt(int fd, const sockaddr_storage& peer) {
    acceptDelay_ = std::chrono::milliseconds(0);
    // TCP_NODELAY comes from the listening socket.
    Connection& connection = connections_.add(
        std::make_unique<Connection>(fd, connections_.nextSlot(), endpointText(peer), routes_, *this, thread_));
    // Its request is often here already: it is read in this pass, without a wait, and it joins
    // the set only after the pass, if it is still open (watchAccepted).
    pass_.push_back(&connection);
    accepted_.push_back(&connection);
    shared_.loads.publish(index_, connections_.size());
}

// Registered once, edge-triggered: no change is asked for per request. Room to write is watched
// only once an answer did not fit (watchWritable). A connection answered and closed in the pass
// of its accept never joins the set. Added after its reads, it is still reported ready when bytes
// came meanwhile.
void Worker::watchAccepted() {
    for (Connection* connection : accepted_) {
        if (connection->closed()) continue;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        event.data.ptr = connection;
        // EEXIST: watchWritable() put it in already.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection->fd(), &event) != 0 && errno != EEXIST) {
            connection->close();
            if (connection->mayBeFreed()) closed_.push_back(connection);
        }
    }
    accepted_.clear();
}

std::string Worker::acceptErrorText(int code) const {
    return "http: Accept error: accept tcp " + localAddressText(shared_.listenFd) + ": accept4: " +
           systemErrorText(code);
}

// A shortage of descriptors or memory hits every thread at once: only the first thread logs its
// retries, the others back off the same way in silence, so the log shows one line per retry as a
// single accepting thread would write. A failure of one connection is logged where seen.
void Worker::acceptFailed(int code) {
    if (lacksDescriptors(code)) {
        makeRoom(code);
        return;
    }
    if (isTemporaryAcceptError(code)) {
        const std::chrono::milliseconds delay = nextAcceptDelay();
        if (index_ == 0 || !isResourceShortage(code)) {
            logLine(acceptErrorText(code) + "; retrying in " + durationText(delay));
        }
        backOff(delay);
        return;
    }
    stopServing(SystemFailure{"accept tcp " + localAddressText(shared_.listenFd) + ": accept4", code});
}

std::chrono::milliseconds Worker::nextAcceptDelay() const {
    return acceptDelay_.count() == 0 ? kFirstAcceptRetry : std::min(acceptDelay_ * 2, kMaxAcceptRetry);
}

void Worker::backOff(std::chrono::milliseconds delay) {
    acceptDelay_ = delay;
    // The listening socket stays ready: leave the set until the delay is over.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
    listening_ = false;
    acceptAgainAt_ = Clock::now() + delay;
}

// Idle connections make room for the clients waiting, longest idle first whichever thread holds
// them; each thread closes its own. No time limit is involved, and a connection in the middle of
// a request or an answer is never closed. A thread that closed nothing backs off as for any other
// shortage; one line per episode says what was done, and only the first thread's retries are
// told when nothing could be closed.
void Worker::makeRoom(int code) {
    const std::size_t waiting = clientsWaiting(shared_.listenFd);
    if (waiting == 0) return;  // another thread took them meanwhile
    const std::chrono::milliseconds delay = nextAcceptDelay();
    const std::string retry = index_ == 0 ? "; retrying in " + durationText(delay) : std::string();
    std::optional<AcceptShortage::Outcome> opened =
        shared_.shortage.open(index_, waiting, acceptErrorText(code), retry);
    // Another thread's episode is making room for the same clients.
    AcceptShortage::Outcome outcome = opened.value_or(AcceptShortage::Outcome{});
    if (opened && !outcome.ended && !outcome.handedOn) outcome = takeTurns();
    if (outcome.closed == 0) backOff(delay);
    afterTurns(outcome);
}

AcceptShortage::Outcome Worker::takeTurns() {
    return shared_.shortage.takeTurns(
        index_, [this](std::size_t wanted, std::int64_t until) { return closeIdle(wanted, until); });
}

void Worker::afterTurns(const AcceptShortage::Outcome& outcome) {
    if (outcome.closed > 0) acceptUpTo(outcome.closed);
    if (outcome.handedOn) wakeThrough(shared_.shortageFd);
    if (outcome.ended) logShortageEnd(outcome);
}

std::size_t Worker::closeIdle(std::size_t wanted, std::int64_t until) {
    std::size_t closed = 0;
    Connection* next = thread_.idle.longestIdle();
    while (next != nullptr && closed < wanted && (closed == 0 || next->idleLink().since <= until)) {
        Connection& connection = *next;
        next = IdleList<Connection>::after(connection);
        if (!connection.closeIfIdle()) continue;
        ++closed;
        // One that is in this pass is freed with the pass; either way after the events of this
        // wait, which may still name it.
        if (std::find(pass_.begin(), pass_.end(), &connection) == pass_.end()) closed_.push_back(&connection);
    }
    publishOldestIdle();
    return closed;
}

void Worker::publishOldestIdle() {
    const Connection* oldest = thread_.idle.longestIdle();
    const std::int64_t since = oldest == nullptr ? AcceptShortage::kNoneIdle : oldest->idleLink().since;
    shared_.shortage.publishOldestIdle(index_, since);
}

void Worker::logShortageEnd(const AcceptShortage::Outcome& outcome) {
    if (outcome.closedInAll > 0) {
        logLine(outcome.failure + "; closed " + std::to_string(outcome.closedInAll) +
                (outcome.closedInAll == 1 ? " idle connection" : " idle connections"));
    } else if (!outcome.retry.empty()) {
        logLine(outcome.failure + outcome.retry);
    }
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

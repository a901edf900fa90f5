// The accept path of a serving thread: taking the connections waiting, backing off after a
// failure, and making room when no descriptor is free (serving/accept_shortage.hpp).

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "base/file_failure.hpp"
#include "base/log.hpp"
#include "base/system_error.hpp"
#include "serving/endpoint_text.hpp"
#include "serving/worker.hpp"

namespace defview {

namespace {

constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptRetry = std::chrono::milliseconds(1000);
constexpr int kMaxAcceptsPerWake = 64;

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

void Worker::listenAgainWhenDue(Clock::time_point now) {
    if (!listening_ && acceptAgainAt_ <= now && !watchListener()) acceptAgainAt_ = now + kMaxAcceptRetry;
}

}  // namespace defview

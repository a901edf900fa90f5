#include "serving/acceptor.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/file_failure.hpp"
#include "base/log.hpp"
#include "base/system_error.hpp"
#include "serving/endpoint_text.hpp"

namespace defview {

namespace {

constexpr auto kFirstAcceptRetry = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptRetry = std::chrono::milliseconds(1000);
constexpr int kMaxAcceptsPerWake = 64;

// Tags of the accept path's descriptors in a thread's epoll set.
char listenTag;
char evictTag;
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

Acceptor::Acceptor(ServingShared& shared, AcceptorHost& host, std::size_t thread)
    : shared_(shared), host_(host), thread_(thread) {}

SystemResult<Done> Acceptor::watchIn(int epoll) {
    epoll_ = epoll;
    // Edge-triggered and never read: each call wakes every thread once.
    epoll_event evict{};
    evict.events = EPOLLIN | EPOLLET;
    evict.data.ptr = &evictTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.evictFd, &evict) != 0) return SystemFailure{"epoll_ctl", errno};
    // Edge-triggered, never read, and exclusive: each call wakes one thread that sleeps, if any.
    epoll_event handOn{};
    handOn.events = EPOLLIN | EPOLLET | EPOLLEXCLUSIVE;
    handOn.data.ptr = &handOnTag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.handOnFd, &handOn) != 0) return SystemFailure{"epoll_ctl", errno};
    if (!watchListener()) return SystemFailure{"epoll_ctl", errno};
    return Done{};
}

bool Acceptor::onEvent(const void* tag) {
    if (tag == &listenTag) {
        acceptAll();
    } else if (tag == &handOnTag) {
        // Meant for a thread within its share; the one that called may see it too.
        if (shared_.loads.withinShare(thread_, host_.connectionsHeld())) acceptAll();
    } else if (tag == &evictTag) {
        afterEvicting(shared_.eviction.resume(thread_, [this](std::size_t wanted, std::int64_t until) {
            return closeIdle(wanted, until);
        }));
    } else {
        return false;
    }
    return true;
}

bool Acceptor::watchListener() {
    // Exclusive: a new connection wakes one of the threads waiting, not all of them.
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = &listenTag;
    listening_ = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, shared_.listenFd, &listen) == 0;
    return listening_;
}

void Acceptor::waitBehindOthers() {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
    // Failing, it is tried again when the deadline is due.
    watchListener();
}

Acceptor::Clock::time_point Acceptor::deadline() const {
    return listening_ ? Clock::time_point::max() : listenAgainAt_;
}

void Acceptor::onDeadline(Clock::time_point now) {
    if (!listening_ && listenAgainAt_ <= now && !watchListener()) listenAgainAt_ = now + kMaxAcceptRetry;
}

void Acceptor::afterPass() {
    // For other threads' evictions: who has waited longest; for their share of a burst: how many
    // this one holds.
    publishLongestIdle();
    shared_.loads.publish(thread_, host_.connectionsHeld());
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
void Acceptor::acceptAll() {
    for (int i = 0; i < kMaxAcceptsPerWake && listening_; ++i) {
        if (!shared_.loads.withinShare(thread_, host_.connectionsHeld())) {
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
void Acceptor::acceptUpTo(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!acceptNext()) return;  // taken by another thread, or the room by another open
    }
}

bool Acceptor::acceptNext() {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = ::accept4(shared_.listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    delay_ = std::chrono::milliseconds(0);
    host_.adopt(fd, peer);
    shared_.loads.publish(thread_, host_.connectionsHeld());
    return true;
}

std::string Acceptor::acceptErrorText(int code) const {
    return "http: Accept error: accept tcp " + localAddressText(shared_.listenFd) + ": accept4: " +
           systemErrorText(code);
}

// A shortage of descriptors or memory hits every thread at once: only the first thread logs its
// retries, the others back off the same way in silence, so the log shows one line per retry as a
// single accepting thread would write. A failure of one connection is logged where seen.
void Acceptor::acceptFailed(int code) {
    if (lacksDescriptors(code)) {
        makeRoom(code);
        return;
    }
    if (isTemporaryAcceptError(code)) {
        const std::chrono::milliseconds delay = nextDelay();
        if (thread_ == 0 || !isResourceShortage(code)) {
            logLine(acceptErrorText(code) + "; retrying in " + durationText(delay));
        }
        backOff(delay);
        return;
    }
    shared_.stopWith(SystemFailure{"accept tcp " + localAddressText(shared_.listenFd) + ": accept4", code});
}

std::chrono::milliseconds Acceptor::nextDelay() const {
    return delay_.count() == 0 ? kFirstAcceptRetry : std::min(delay_ * 2, kMaxAcceptRetry);
}

void Acceptor::backOff(std::chrono::milliseconds delay) {
    delay_ = delay;
    // The listening socket stays ready: leave the set until the delay is over.
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, shared_.listenFd, nullptr);
    listening_ = false;
    listenAgainAt_ = Clock::now() + delay;
}

// Idle connections make room for the clients waiting, longest idle first whichever thread holds
// them; each thread closes its own. No time limit is involved, and a connection in the middle of
// a request or an answer is never closed. A thread that closed nothing backs off as for any other
// shortage; one line per eviction says what was done, and only the first thread's retries are
// told when nothing could be closed.
void Acceptor::makeRoom(int code) {
    const std::size_t waiting = clientsWaiting(shared_.listenFd);
    if (waiting == 0) return;  // another thread took them meanwhile
    const std::chrono::milliseconds delay = nextDelay();
    const std::optional<IdleEviction::Progress> started =
        shared_.eviction.start(thread_, waiting, code, [this](std::size_t wanted, std::int64_t until) {
            return closeIdle(wanted, until);
        });
    // Nothing started: another thread's eviction is making room for the same clients.
    const IdleEviction::Progress progress = started.value_or(IdleEviction::Progress{});
    if (progress.closed == 0) backOff(delay);
    if (progress.finished && progress.closedInAll == 0 && thread_ == 0) {
        logLine(acceptErrorText(code) + "; retrying in " + durationText(delay));
    }
    afterEvicting(progress);
}

void Acceptor::afterEvicting(const IdleEviction::Progress& progress) {
    if (progress.closed > 0) acceptUpTo(progress.closed);
    if (progress.wakeOthers) wakeThrough(shared_.evictFd);
    if (progress.finished && progress.closedInAll > 0) {
        logLine(acceptErrorText(progress.failure) + "; closed " + std::to_string(progress.closedInAll) +
                (progress.closedInAll == 1 ? " idle connection" : " idle connections"));
    }
}

std::size_t Acceptor::closeIdle(std::size_t wanted, std::int64_t until) {
    const std::size_t closed = host_.closeIdle(wanted, until);
    publishLongestIdle();
    return closed;
}

void Acceptor::publishLongestIdle() { shared_.eviction.publishOldestIdle(thread_, host_.longestIdleSince()); }

}  // namespace defview

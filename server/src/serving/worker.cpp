#include "serving/worker.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "serving/endpoint_text.hpp"

namespace defview {

namespace {

constexpr int kMaxEvents = 256;

// The tag of the stop descriptor in every epoll set; the accept path's are its own.
char stopTag;

}  // namespace

Worker::Worker(ServingShared& shared, const RouteTable& routes, std::size_t index)
    : shared_(shared), routes_(routes), index_(index), acceptor_(shared, *this, index) {}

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
    return acceptor_.watchIn(epoll_);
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

void Worker::adopt(int fd, const sockaddr_storage& peer) {
    // TCP_NODELAY comes from the listening socket.
    Connection& connection = connections_.add(
        std::make_unique<Connection>(fd, connections_.nextSlot(), endpointText(peer), routes_, *this, thread_));
    // Its request is often here already: it is read in this pass, without a wait, and it joins
    // the set only after the pass, if it is still open (watchAccepted).
    pass_.push_back(&connection);
    accepted_.push_back(&connection);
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
    return closed;
}

std::int64_t Worker::longestIdleSince() const {
    const Connection* oldest = thread_.idle.longestIdle();
    return oldest == nullptr ? IdleEviction::kNoneIdle : oldest->idleLink().since;
}

void Worker::freeClosed() {
    for (Connection* connection : closed_) connections_.free(*connection);
    closed_.clear();
}

int Worker::nextTimeout() const {
    Clock::time_point next = Clock::time_point::max();
    if (!dueNow_.empty()) next = std::min(next, dueNow_.front().first);
    if (!dueLater_.empty()) next = std::min(next, dueLater_.front().first);
    next = std::min(next, acceptor_.deadline());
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
    acceptor_.onDeadline(now);
}

void Worker::run() {
    epoll_event events[kMaxEvents];
    for (;;) {
        const int count = ::epoll_wait(epoll_, events, kMaxEvents, nextTimeout());
        if (count < 0 && errno != EINTR) {
            shared_.stopWith(SystemFailure{"epoll_wait", errno});
            return;
        }
        thread_.passBegan =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        for (int i = 0; i < count; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &stopTag) return;
            if (acceptor_.onEvent(tag)) continue;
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
        acceptor_.afterPass();
    }
}

}  // namespace defview

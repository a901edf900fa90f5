#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system_failure.hpp"
#include "routing/route_table.hpp"
#include "serving/accept_shortage.hpp"
#include "serving/connection.hpp"
#include "serving/connection_table.hpp"
#include "serving/serving_thread.hpp"
#include "serving/thread_loads.hpp"

namespace defview {

// What the serving threads share: the listening socket, a descriptor that wakes them all to stop,
// one that wakes them all to make room for clients waiting to be accepted, one that wakes a single
// sleeping thread to accept what a thread past its share left waiting, how many connections each
// holds, and the failure that ended accepting.
struct ServingShared {
    int listenFd = -1;
    int stopFd = -1;
    int shortageFd = -1;
    int handOnFd = -1;
    AcceptShortage shortage;
    ThreadLoads loads;
    std::mutex failureMutex;
    std::optional<SystemFailure> failure;
};

// Adds one to the eventfd: the threads that watch it are woken as its flags say.
void wakeThrough(int eventFd);

// One serving thread's event loop: its own epoll set holding the shared listening socket (woken
// alone for a new connection) and the connections it accepted. Each pass reads every ready
// connection first, then answers them all, then lets go of what the answers shared.
class Worker final : public ConnectionHost {
public:
    Worker(ServingShared& shared, const RouteTable& routes, std::size_t index);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Makes the epoll set.
    SystemResult<Done> setUp();
    // Serves until the stop descriptor is signalled.
    void run();

    void callAfter(Connection& connection, std::chrono::milliseconds wait) override;
    bool watchWritable(Connection& connection) override;

private:
    using Clock = std::chrono::steady_clock;

    // The accept path (serving/worker_accept.cpp).
    void acceptAll();
    void waitBehindOthers();
    void watchAccepted();
    void acceptUpTo(std::size_t count);
    // One connection accepted and taken in; false with errno set when the accept failed.
    bool acceptNext();
    void adopt(int fd, const sockaddr_storage& peer);
    std::string acceptErrorText(int code) const;
    void acceptFailed(int code);
    std::chrono::milliseconds nextAcceptDelay() const;
    void backOff(std::chrono::milliseconds delay);
    // Accepting found no descriptor free: an episode of closing idle connections for the clients
    // waiting (serving/accept_shortage.hpp), unless one is open already.
    void makeRoom(int code);
    // This thread's turns in the open episode, if it has them.
    AcceptShortage::Outcome takeTurns();
    // Accepts what its turns made room for, wakes the thread whose turn is next, or logs the end.
    void afterTurns(const AcceptShortage::Outcome& outcome);
    // Up to `wanted` of this thread's idle connections, longest idle first: the first, then those
    // idle since `until` or earlier. Returns how many it closed.
    std::size_t closeIdle(std::size_t wanted, std::int64_t until);
    void publishOldestIdle();
    void logShortageEnd(const AcceptShortage::Outcome& outcome);
    void stopServing(SystemFailure failure);
    // Puts the listening socket into this thread's set; false when that failed.
    bool watchListener();
    // Out of the set after a failed accept: in again once the back-off is over.
    void listenAgainWhenDue(Clock::time_point now);
    int nextTimeout() const;
    void runDeadlines();
    void freeClosed();

    ServingShared& shared_;
    const RouteTable& routes_;
    const std::size_t index_;
    int epoll_ = -1;
    bool listening_ = false;
    std::chrono::milliseconds acceptDelay_{0};
    Clock::time_point acceptAgainAt_{};
    // Declared before the connections, which give their workspaces back to it when freed.
    ServingThread thread_;
    ConnectionTable connections_;
    std::vector<Connection*> pass_;    // the connections ready in this pass
    std::vector<Connection*> closed_;  // freed after the pass, or once their deadline is past
    std::vector<Connection*> accepted_;  // accepted in this pass, not yet in the set
    // Lingering closes by due time; each wait has its own queue, so each queue stays in order.
    std::deque<std::pair<Clock::time_point, Connection*>> dueNow_;
    std::deque<std::pair<Clock::time_point, Connection*>> dueLater_;
};

}  // namespace defview

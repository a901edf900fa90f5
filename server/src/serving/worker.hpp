#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "base/system_failure.hpp"
#include "routing/route_table.hpp"
#include "serving/acceptor.hpp"
#include "serving/connection.hpp"
#include "serving/connection_table.hpp"
#include "serving/serving_shared.hpp"
#include "serving/serving_thread.hpp"

namespace defview {

// One serving thread's event loop: its own epoll set holding the shared listening socket (woken
// alone for a new connection) and the connections it accepted. Each pass reads every ready
// connection first, then answers them all, then lets go of what the answers shared. Accepting is
// its Acceptor's.
class Worker final : public ConnectionHost, private AcceptorHost {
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

    void adopt(int fd, const sockaddr_storage& peer) override;
    std::size_t closeIdle(std::size_t wanted, std::int64_t until) override;
    std::int64_t longestIdleSince() const override;
    std::size_t connectionsHeld() const override { return connections_.size(); }
    // The connections accepted in the pass join the set after it.
    void watchAccepted();
    int nextTimeout() const;
    void runDeadlines();
    void freeClosed();

    ServingShared& shared_;
    const RouteTable& routes_;
    const std::size_t index_;
    int epoll_ = -1;
    Acceptor acceptor_;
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

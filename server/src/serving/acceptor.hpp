#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "base/system_failure.hpp"
#include "serving/serving_shared.hpp"

namespace defview {

// What the accept path needs of its thread's event loop.
class AcceptorHost {
public:
    // A connection just accepted, to be taken in and read in the current pass.
    virtual void adopt(int fd, const sockaddr_storage& peer) = 0;
    // Closes up to `wanted` idle connections, longest idle first: the first it can, then those
    // idle since `until` or earlier. Returns how many it closed.
    virtual std::size_t closeIdle(std::size_t wanted, std::int64_t until) = 0;
    // When the longest idle connection began to wait, or IdleEviction::kNoneIdle.
    virtual std::int64_t longestIdleSince() const = 0;
    virtual std::size_t connectionsHeld() const = 0;

protected:
    ~AcceptorHost() = default;
};

// One serving thread's accept path: taking the connections waiting on the shared listening
// socket, sharing a burst of them with the other threads (ThreadLoads), backing off after a
// temporary failure (5 ms, doubling up to 1 s, reset by a success), and at the descriptor limit
// evicting idle connections for the clients waiting (IdleEviction). The thread's loop hands it
// the events of its descriptors, wakes it when its deadline is due and tells it when a pass ends.
class Acceptor {
public:
    using Clock = std::chrono::steady_clock;

    Acceptor(ServingShared& shared, AcceptorHost& host, std::size_t thread);
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    // Puts the listening socket and the accept path's eventfds into the thread's epoll set.
    SystemResult<Done> watchIn(int epoll);
    // An event of the loop's wait: true when it was for the accept path, which handled it.
    bool onEvent(const void* tag);
    // When the back-off ends, or Clock::time_point::max() while listening.
    Clock::time_point deadline() const;
    // Listens again once the back-off is over.
    void onDeadline(Clock::time_point now);
    // The pass ended: tells the other threads what this one holds.
    void afterPass();

private:
    void acceptAll();
    void acceptUpTo(std::size_t count);
    // One connection accepted and taken in; false with errno set when the accept failed.
    bool acceptNext();
    void acceptFailed(int code);
    std::string acceptErrorText(int code) const;
    std::chrono::milliseconds nextDelay() const;
    void backOff(std::chrono::milliseconds delay);
    // Puts the listening socket into the set; false when that failed.
    bool watchListener();
    // Out of the set and in again: this thread's place in the socket's wait goes to the end.
    void waitBehindOthers();
    void makeRoom(int code);
    void afterEvicting(const IdleEviction::Progress& progress);
    std::size_t closeIdle(std::size_t wanted, std::int64_t until);
    void publishLongestIdle();

    ServingShared& shared_;
    AcceptorHost& host_;
    const std::size_t thread_;
    int epoll_ = -1;
    bool listening_ = false;
    std::chrono::milliseconds delay_{0};  // of the last back-off; 0 after a success
    Clock::time_point listenAgainAt_{};
};

}  // namespace defview

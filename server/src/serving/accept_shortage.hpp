#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace defview {

// When accepting finds no descriptor free, the serving threads make room by closing idle
// connections for the clients waiting to be accepted, longest idle first across all threads. One
// episode: the thread that met the shortage opens it; then the thread with the longest idle
// connection closes its own as long as they are the longest idle of all, and hands the turn to
// the next, until enough are closed or no thread has one left to close. Each thread tells when
// its longest idle connection began to wait once a pass; each call but that one locks.
class AcceptShortage {
public:
    static constexpr std::int64_t kNoneIdle = std::numeric_limits<std::int64_t>::max();

    // What a thread's turn at closing does: `closeIdle(wanted, until)` closes up to `wanted` of
    // the thread's idle connections, longest idle first: the first it can, then those that began
    // to wait at `until` or earlier. It returns how many it closed, and tells through
    // publishOldestIdle() when its longest idle connection left began to wait.
    struct Outcome {
        bool tookTurns = false;       // it was this thread's turn
        std::size_t closed = 0;       // by this thread's turns
        bool handedOn = false;        // the turn went to another thread: wake them
        bool ended = false;           // the episode ended in this call
        std::size_t closedInAll = 0;  // by the episode, once it ended
        std::string failure;          // the opener's words for the failure, once it ended
        std::string retry;            // and for its retry, to be said when nothing was closed
    };

    // Before serving: how many threads there are.
    void setThreads(std::size_t threads);
    // When thread `thread`'s longest idle connection began to wait, or kNoneIdle.
    void publishOldestIdle(std::size_t thread, std::int64_t since);

    // Thread `thread` met the shortage with `waiting` clients queued: opens an episode, unless
    // one is open (nothing). `failure` and `retry` are handed to the call that ends it: this one
    // when no thread has an idle connection. Then takeTurns() when the turn is the caller's
    // (neither ended nor handed on).
    std::optional<Outcome> open(std::size_t thread, std::size_t waiting, std::string failure, std::string retry);

    // Thread `thread`'s turns in the open episode, if it is its turn. The lock is held while it
    // closes, so that no two threads close for the same clients.
    template <typename CloseIdle>
    Outcome takeTurns(std::size_t thread, CloseIdle&& closeIdle) {
        std::lock_guard<std::mutex> lock(mutex_);
        Outcome outcome;
        while (open_ && turn_ == thread) {
            outcome.tookTurns = true;
            const std::size_t closed = closeIdle(wanted_, oldestIdleBut(thread));
            if (closed == 0) done_[thread] = true;
            wanted_ -= std::min(closed, wanted_);
            closed_ += closed;
            outcome.closed += closed;
            passTurn();
        }
        if (outcome.tookTurns) settle(thread, outcome);
        return outcome;
    }

private:
    struct alignas(64) Slot {
        std::atomic<std::int64_t> oldestIdle{kNoneIdle};
    };

    // Who closes next: the thread with the longest idle connection that has not run out in this
    // episode; the episode is over when none is left or none is wanted.
    void passTurn();
    std::int64_t oldestIdleBut(std::size_t thread) const;
    // Tells the caller whether the turn went on to another thread or the episode ended.
    void settle(std::size_t thread, Outcome& outcome);

    std::unique_ptr<Slot[]> slots_;
    std::size_t threads_ = 0;
    std::mutex mutex_;
    bool open_ = false;
    std::size_t turn_ = 0;
    std::size_t wanted_ = 0;  // idle connections still to close
    std::size_t closed_ = 0;
    std::vector<bool> done_;  // per thread: nothing more to close in this episode
    std::string failure_;
    std::string retry_;
};

}  // namespace defview

#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace defview {

// When accepting finds no descriptor free, idle connections are evicted (closed) for the clients
// waiting to be accepted, least recently used first across all threads. A thread closes only its
// own connections, so one eviction goes from thread to thread: the thread that met the limit
// starts it, the thread holding the longest idle connection of all closes its own for as long as
// they are the longest idle, then the others are woken and the next one goes on, until as many
// are closed as clients wait or no thread has one left to close. One eviction runs at a time.
// Each thread publishes once a pass when its longest idle connection began to wait; every other
// call locks.
//
// `closeIdle(wanted, until)`, the calling thread's part, closes up to `wanted` of its idle
// connections, longest idle first: the first it can, then those that began to wait at `until` or
// earlier. It returns how many it closed, and publishes when its longest idle one left began to
// wait.
class IdleEviction {
public:
    static constexpr std::int64_t kNoneIdle = std::numeric_limits<std::int64_t>::max();

    // What one call did, for the calling thread.
    struct Progress {
        std::size_t closed = 0;       // by this thread: as many clients may be accepted now
        bool wakeOthers = false;      // the eviction goes on in another thread
        bool finished = false;        // the eviction ended in this call
        std::size_t closedInAll = 0;  // by the whole eviction, once finished
        int failure = 0;              // the errno of the accept that started it, once finished
    };

    // Before serving: how many threads there are.
    void setThreads(std::size_t threads);
    // When thread `thread`'s longest idle connection began to wait, or kNoneIdle.
    void publishOldestIdle(std::size_t thread, std::int64_t since);

    // Thread `thread` met the limit, accept failing with `failure`, while `waiting` clients wait:
    // starts an eviction and does the caller's part of it. Nothing when one runs already: it
    // makes room for the same clients.
    template <typename CloseIdle>
    std::optional<Progress> start(std::size_t thread, std::size_t waiting, int failure, CloseIdle&& closeIdle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wanted_ > 0 || waiting == 0 || thread >= threads_) return std::nullopt;
        wanted_ = waiting;
        closedInAll_ = 0;
        failure_ = failure;
        done_.assign(threads_, false);
        return closeOwn(thread, closeIdle);
    }

    // Woken: the caller's part of the running eviction, when it holds the longest idle connection.
    template <typename CloseIdle>
    Progress resume(std::size_t thread, CloseIdle&& closeIdle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wanted_ == 0 || next() != thread) return Progress{};
        return closeOwn(thread, closeIdle);
    }

private:
    struct alignas(64) Slot {
        std::atomic<std::int64_t> oldestIdle{kNoneIdle};
    };

    // Called locked, with an eviction running.
    template <typename CloseIdle>
    Progress closeOwn(std::size_t thread, CloseIdle& closeIdle) {
        Progress progress;
        while (wanted_ > 0 && next() == thread) {
            const std::size_t closed = closeIdle(wanted_, oldestIdleBut(thread));
            // Its idle ones all had requests arriving: it is passed over until the end.
            if (closed == 0) done_[thread] = true;
            wanted_ -= std::min(closed, wanted_);
            closedInAll_ += closed;
            progress.closed += closed;
        }
        if (wanted_ > 0 && next() == threads_) wanted_ = 0;  // nobody has one left to close
        if (wanted_ > 0) {
            progress.wakeOthers = true;
        } else {
            progress.finished = true;
            progress.closedInAll = closedInAll_;
            progress.failure = failure_;
        }
        return progress;
    }

    // The thread holding the longest idle connection, of those not passed over; threads_ if none.
    std::size_t next() const;
    std::int64_t oldestIdleBut(std::size_t thread) const;

    std::unique_ptr<Slot[]> slots_;
    std::size_t threads_ = 0;
    std::mutex mutex_;
    std::size_t wanted_ = 0;  // idle connections still to close; 0 while no eviction runs
    std::size_t closedInAll_ = 0;
    int failure_ = 0;
    std::vector<bool> done_;  // per thread: passed over for the rest of this eviction
};

}  // namespace defview

/*
 * Picks the thread that evicts next by comparing the start times the threads publish, where a
 * smaller one means a longer wait. Publishing is a relaxed store without the lock, while both
 * scans also read done_ and so need the mutex held.
 */
#include "serving/idle_eviction.hpp"

#include <algorithm>

namespace defview {

void IdleEviction::setThreads(std::size_t threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_ = std::make_unique<Slot[]>(threads);
    threads_ = threads;
    done_.assign(threads, false);
}

void IdleEviction::publishOldestIdle(std::size_t thread, std::int64_t since) {
    if (thread < threads_) slots_[thread].oldestIdle.store(since, std::memory_order_relaxed);
}

std::size_t IdleEviction::next() const {
    std::size_t found = threads_;
    std::int64_t oldest = kNoneIdle;
    for (std::size_t i = 0; i < threads_; ++i) {
        const std::int64_t since = slots_[i].oldestIdle.load(std::memory_order_relaxed);
        // On a tie the lower thread index stays, so one thread at most finds itself next.
        if (done_[i] || since == kNoneIdle || (found != threads_ && since >= oldest)) continue;
        oldest = since;
        found = i;
    }
    return found;
}

std::int64_t IdleEviction::oldestIdleBut(std::size_t thread) const {
    std::int64_t oldest = kNoneIdle;
    for (std::size_t i = 0; i < threads_; ++i) {
        if (i == thread || done_[i]) continue;
        // kNoneIdle is the largest value, so a thread with nothing idle never lowers the minimum.
        oldest = std::min(oldest, slots_[i].oldestIdle.load(std::memory_order_relaxed));
    }
    return oldest;
}

}  // namespace defview

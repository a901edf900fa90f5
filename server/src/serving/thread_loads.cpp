/*
 * Per-thread counts are relaxed atomics, compared without a lock; setThreads() swaps the array
 * unguarded, so no other call may overlap it.
 */
#include "serving/thread_loads.hpp"

namespace defview {

void ThreadLoads::setThreads(std::size_t threads) {
    slots_ = std::make_unique<Slot[]>(threads);
    threads_ = threads;
}

void ThreadLoads::publish(std::size_t thread, std::size_t held) {
    if (thread < threads_) slots_[thread].held.store(held, std::memory_order_relaxed);
}

bool ThreadLoads::withinShare(std::size_t thread, std::size_t held) const {
    for (std::size_t other = 0; other < threads_; ++other) {
        // With kSlack 1, holding 3 against another's 1 fails: 3 > 2.
        if (other != thread && held > slots_[other].held.load(std::memory_order_relaxed) + kSlack) return false;
    }
    return true;
}

}  // namespace defview

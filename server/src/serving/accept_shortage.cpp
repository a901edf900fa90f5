/*
 * Runs one turn-taking episode at a time under a mutex, while each thread's idle time is a relaxed
 * atomic written without it. open() starts an episode and takeTurns() in the header carries it on;
 * both let passTurn() pick the next thread and settle() report the result. setThreads() must come
 * first, because it replaces the slots that publishOldestIdle() reads unlocked.
 */
#include "serving/accept_shortage.hpp"

#include <algorithm>
#include <utility>

namespace defview {

void AcceptShortage::setThreads(std::size_t threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_ = std::make_unique<Slot[]>(threads);
    threads_ = threads;
    done_.assign(threads, false);
}

void AcceptShortage::publishOldestIdle(std::size_t thread, std::int64_t since) {
    if (thread < threads_) slots_[thread].oldestIdle.store(since, std::memory_order_relaxed);
}

std::optional<AcceptShortage::Outcome> AcceptShortage::open(std::size_t thread, std::size_t waiting,
                                                            std::string failure, std::string retry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ || threads_ == 0) return std::nullopt;
    open_ = true;
    wanted_ = waiting;
    closed_ = 0;
    done_.assign(threads_, false);
    failure_ = std::move(failure);
    retry_ = std::move(retry);
    passTurn();
    Outcome outcome;
    // When the turn is the caller's own, the outcome stays blank and takeTurns() settles it.
    if (!open_ || turn_ != thread) settle(thread, outcome);
    return outcome;
}

void AcceptShortage::passTurn() {
    std::int64_t oldest = kNoneIdle;
    bool found = false;
    for (std::size_t i = 0; i < threads_ && wanted_ > 0; ++i) {
        const std::int64_t since = slots_[i].oldestIdle.load(std::memory_order_relaxed);
        // The strict comparison leaves a tie with the lower index: times 50, 20, 20 give thread 1
        // the turn.
        if (done_[i] || since == kNoneIdle || (found && since >= oldest)) continue;
        oldest = since;
        turn_ = i;
        found = true;
    }
    open_ = found;
}

std::int64_t AcceptShortage::oldestIdleBut(std::size_t thread) const {
    std::int64_t oldest = kNoneIdle;
    for (std::size_t i = 0; i < threads_; ++i) {
        if (i == thread || done_[i]) continue;
        oldest = std::min(oldest, slots_[i].oldestIdle.load(std::memory_order_relaxed));
    }
    return oldest;
}

void AcceptShortage::settle(std::size_t thread, Outcome& outcome) {
    if (open_) {
        outcome.handedOn = turn_ != thread;
        return;
    }
    outcome.ended = true;
    outcome.closedInAll = closed_;
    outcome.failure = std::move(failure_);
    outcome.retry = std::move(retry_);
    // A moved-from string has an unspecified value, so both are emptied explicitly.
    failure_.clear();
    retry_.clear();
}

}  // namespace defview

/*
 * Plays several serving threads in one loop to check that an eviction closes the connections idle
 * longest, whichever thread holds them. Each thread publishes when its oldest idle connection
 * began to wait. The opener closes what it can within start, and the others go on through resume
 * for as long as a result asks for them to be woken.
 */
#include "serving/idle_eviction.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace defview {
namespace {

// The idle connections of each thread, by when they began to wait; a busy thread's cannot be
// closed (each has bytes of a request waiting).
struct Thread {
    // Oldest at the front; the callback closes from there, so the rows list the times in rising
    // order.
    std::deque<std::int64_t> idleSince;
    bool busy = false;
};

struct Eviction {
    std::vector<std::int64_t> closed;  // in the order they were closed
    // A list, so that a second report of the end does not go unseen.
    std::vector<IdleEviction::Progress> ends;
};

// Starts an eviction from `opener` and, while it asks for it, wakes every thread as the serving
// threads are woken, until it ends (bounded).
Eviction runEviction(std::vector<Thread> threads, std::size_t opener, std::size_t waiting) {
    IdleEviction eviction;
    // The number of threads is set before any of them publishes its time.
    eviction.setThreads(threads.size());
    auto publish = [&](std::size_t t) {
        eviction.publishOldestIdle(t, threads[t].idleSince.empty() ? IdleEviction::kNoneIdle
                                                                   : threads[t].idleSince.front());
    };
    for (std::size_t t = 0; t < threads.size(); ++t) publish(t);

    Eviction run;
    auto closeIdleOf = [&](std::size_t t) {
        return [&, t](std::size_t wanted, std::int64_t until) {
            std::size_t closed = 0;
            // `until` does not hold back the first connection, only those after it. With 10 and 20
            // idle and `until` at 30, both may go; at 15, only 10.
            while (!threads[t].busy && !threads[t].idleSince.empty() && closed < wanted &&
                   (closed == 0 || threads[t].idleSince.front() <= until)) {
                run.closed.push_back(threads[t].idleSince.front());
                threads[t].idleSince.pop_front();
                ++closed;
            }
            // The new oldest time has to be out before the callback returns, as the choice of who
            // closes next rests on it.
            publish(t);
            return closed;
        };
    };
    // The opener's callback is passed in, so its own connections may be closed before this
    // returns. With one thread holding 3 and 4 and one client waiting, 3 is closed.
    std::optional<IdleEviction::Progress> started = eviction.start(opener, waiting, EMFILE, closeIdleOf(opener));
    EXPECT_TRUE(started);
    if (!started) return run;
    if (!started->finished) {
        EXPECT_FALSE(eviction.start(opener, waiting, EMFILE, closeIdleOf(opener))) << "one eviction at a time";
    }
    if (started->finished) run.ends.push_back(*started);
    // If the opener's part was enough, no other thread is woken and the loop does not run.
    bool woken = started->wakeOthers;
    for (int round = 0; round < 16 && woken; ++round) {
        // Cleared for each round, so the loop goes on only if a thread in this round asks for
        // another.
        woken = false;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            IdleEviction::Progress part = eviction.resume(t, closeIdleOf(t));
            if (part.finished) run.ends.push_back(part);
            // One request to wake the others is enough; a later thread that asks for nothing must
            // not cancel it.
            woken = woken || part.wakeOthers;
        }
    }
    return run;
}
TEST(IdleEviction, ClosesTheLongestIdleOfAllThreadsForTheClientsWaiting) {
    struct Case {
        const char* name;
        std::vector<Thread> threads;
        std::size_t opener;
        std::size_t waiting;
        std::vector<std::int64_t> closed;
    };
    const std::vector<Case> cases = {
        {"across threads, in order", {{{10, 20}}, {{5, 30}}, {{}}}, 2, 3, {5, 10, 20}},
        {"the opener's own first only when they wait longest", {{{1}}, {{2, 3}}}, 1, 1, {1}},
        {"a run of one thread", {{{1, 2, 3, 9}}, {{8}}}, 0, 3, {1, 2, 3}},
        {"fewer idle than clients waiting", {{{1}}, {{2}}}, 0, 5, {1, 2}},
        {"one thread", {{{3, 4}}}, 0, 1, {3}},
        {"a thread whose idle ones have requests waiting", {{{7}}, {{1}, true}}, 0, 1, {7}},
        {"none idle", {{{}}, {{}}}, 0, 2, {}},
    };
    // The order of closing is compared too, not just the set. With fewer idle than waiting, the
    // eviction still has to end, once, with the number really closed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eviction run = runEviction(c.threads, c.opener, c.waiting);
        EXPECT_EQ(run.closed, c.closed);
        ASSERT_EQ(run.ends.size(), 1u) << "one end, so one log line";
        EXPECT_EQ(run.ends[0].closedInAll, c.closed.size());
        EXPECT_EQ(run.ends[0].failure, EMFILE);
    }
}

}  // namespace
}  // namespace defview

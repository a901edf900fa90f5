/*
 * Plays several serving threads in one loop to check that the connections idle longest are closed
 * for the clients waiting, whichever thread holds them. Each thread publishes when its oldest idle
 * connection began to wait. An episode is then opened, and the threads take turns closing their
 * own through a callback until an outcome reports the end.
 */
#include "serving/accept_shortage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace defview {
namespace {

// The idle connections of each thread, by when they began to wait; a busy thread's cannot be
// closed (each has bytes of a request waiting).
struct Thread {
    // Oldest at the front, so the rows must list the times in rising order.
    std::deque<std::int64_t> idleSince;
    bool busy = false;
};

struct Episode {
    std::vector<std::int64_t> closed;  // in the order they were closed
    // A list, so that an episode reported as ended twice is noticed.
    std::vector<AcceptShortage::Outcome> ends;
};

// Opens an episode from `opener` and wakes every thread for its turns, as the serving threads do,
// until the episode ends (bounded).
Episode runEpisode(std::vector<Thread> threads, std::size_t opener, std::size_t waiting) {
    AcceptShortage shortage;
    shortage.setThreads(threads.size());
    auto publish = [&](std::size_t t) {
        // An empty queue has no front to read, so kNoneIdle is published in its place.
        shortage.publishOldestIdle(t, threads[t].idleSince.empty() ? AcceptShortage::kNoneIdle
                                                                   : threads[t].idleSince.front());
    };
    for (std::size_t t = 0; t < threads.size(); ++t) publish(t);

    Episode run;
    auto closeIdleOf = [&](std::size_t t) {
        // `t` is captured by value because the returned callback outlives this call; the rest
        // refers to the state of the run.
        return [&, t](std::size_t wanted, std::int64_t until) {
            std::size_t closed = 0;
            // The first connection is closed whatever `until` says, the next ones only if they
            // waited at least as long. With 5 and 30 idle and `until` at 10, 5 is closed and 30
            // stays.
            while (!threads[t].busy && !threads[t].idleSince.empty() && closed < wanted &&
                   (closed == 0 || threads[t].idleSince.front() <= until)) {
                run.closed.push_back(threads[t].idleSince.front());
                threads[t].idleSince.pop_front();
                ++closed;
            }
            // Published anew after each turn, or the other threads would be measured against a
            // connection already closed.
            publish(t);
            return closed;
        };
    };
    std::optional<AcceptShortage::Outcome> opened = shortage.open(opener, waiting, "failure", "retry");
    EXPECT_TRUE(opened);
    if (!opened) return run;
    // An episode may be over as soon as it opens; only a running one must refuse a second.
    if (!opened->ended) {
        EXPECT_FALSE(shortage.open(opener, waiting, "again", "again")) << "one episode at a time";
    }
    AcceptShortage::Outcome outcome = *opened;
    // The opener takes the first turn itself unless the episode has ended or was handed on.
    if (!outcome.ended && !outcome.handedOn) outcome = shortage.takeTurns(opener, closeIdleOf(opener));
    if (outcome.ended) run.ends.push_back(outcome);
    for (int round = 0; round < 16 && run.ends.empty(); ++round) {
        // The round is finished even after an end, so a second end from a later thread would be
        // counted too.
        for (std::size_t t = 0; t < threads.size(); ++t) {
            AcceptShortage::Outcome turn = shortage.takeTurns(t, closeIdleOf(t));
            if (turn.ended) run.ends.push_back(turn);
        }
    }
    return run;
}

TEST(AcceptShortage, ClosesTheLongestIdleOfAllThreadsForTheClientsWaiting) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Episode run = runEpisode(c.threads, c.opener, c.waiting);
        EXPECT_EQ(run.closed, c.closed);
        ASSERT_EQ(run.ends.size(), 1u) << "one end, so one log line";
        EXPECT_EQ(run.ends[0].closedInAll, c.closed.size());
        EXPECT_EQ(run.ends[0].failure, "failure");
        EXPECT_EQ(run.ends[0].retry, "retry");
    }
}

}  // namespace
}  // namespace defview

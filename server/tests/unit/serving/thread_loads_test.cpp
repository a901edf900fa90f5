/*
 * Checks when a thread counts as holding more than its share, by publishing a figure for each
 * thread and then asking about one of them with the number it holds now.
 */
#include "serving/thread_loads.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace defview {
namespace {

TEST(ThreadLoadsTest, AThreadPastTheLeastLoadedOtherByMoreThanTheSlackIsPastItsShare) {
    constexpr std::size_t slack = ThreadLoads::kSlack;
    struct Case {
        const char* name;
        std::vector<std::size_t> published;  // by thread
        std::size_t thread;
        std::size_t held;  // what that thread holds now, maybe more than it published
        bool within;
    };
    // With {10, 3, 40} and thread 0, the least loaded other holds 3, so 3 + slack is within the
    // share and one more is not. A thread alone has no other to be measured against.
    const Case cases[] = {
        {"alone, however many it holds", {0}, 0, 1000, true},
        {"none published yet", {0, 0}, 0, slack, true},
        {"one past the slack", {0, 0}, 0, slack + 1, false},
        {"the other holds more", {0, 50}, 0, 40, true},
        {"measured against the least loaded other", {10, 3, 40}, 0, 3 + slack, true},
        {"past the least loaded other", {10, 3, 40}, 0, 3 + slack + 1, false},
        {"its own published figure does not count", {0, 20, 20}, 0, 20 + slack, true},
        {"the last thread", {30, 30, 0}, 2, 30 + slack, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadLoads loads;
        loads.setThreads(c.published.size());
        for (std::size_t i = 0; i < c.published.size(); ++i) loads.publish(i, c.published[i]);
        EXPECT_EQ(loads.withinShare(c.thread, c.held), c.within);
    }
}

}  // namespace
}  // namespace defview

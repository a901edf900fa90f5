/*
 * Checks what is decided for a connection once its answer has been sent. Each row replays one
 * request on a policy: begin, the marks that apply, then the questions. A handler fault outweighs
 * an unread body, and an unread body or a refused head outweighs an answer that is last or cut
 * short.
 */
#include "serving/close_policy.hpp"

#include <gtest/gtest.h>

namespace defview {
namespace {

// A row has exactly one of these, so a refused head and a handler fault are not combined.
enum class Ending { answer, refusedHead, handlerFailed };

struct Case {
    const char* name;
    Ending ending;
    bool nextRequestUnknown;
    bool answerIsLast;
    bool wentOutWhole;
    AfterAnswer expected;
};

TEST(ClosePolicyTest, DecidesWhatFollowsTheAnswer) {
    using enum AfterAnswer;
    const Case cases[] = {
        {"plain answer", Ending::answer, false, false, true, nextRequest},
        {"answer says close", Ending::answer, false, true, true, closeWhenQuiet},
        {"body cut short", Ending::answer, false, false, false, closeWhenQuiet},
        {"body left unread", Ending::answer, true, true, true, linger},
        {"body left unread, answer cut short", Ending::answer, true, true, false, linger},
        {"unread body even if the answer kept it open", Ending::answer, true, false, true, linger},
        {"refused head", Ending::refusedHead, false, true, true, linger},
        {"refused head, answer cut short", Ending::refusedHead, false, false, false, linger},
        {"handler fault", Ending::handlerFailed, false, false, true, lingerNow},
        {"handler fault with a body left unread", Ending::handlerFailed, true, false, false, lingerNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClosePolicy policy;
        policy.beginRequest();
        if (c.ending == Ending::refusedHead) policy.refusedHead();
        if (c.ending == Ending::handlerFailed) policy.handlerFailed();
        if (c.nextRequestUnknown) policy.nextRequestUnknown();
        if (c.answerIsLast) policy.answerIsLast();
        // Only the mark for an unknown next request sets this; a refused head, a handler fault or
        // a last answer alone leaves it false.
        EXPECT_EQ(policy.closeAsked(), c.nextRequestUnknown);
        EXPECT_EQ(policy.afterAnswer(c.wentOutWhole), c.expected);
        // Told before the answer is sent, so it is held for the close: no request may follow it.
        if (policy.answerEndsConnection()) {
            EXPECT_NE(policy.afterAnswer(true), nextRequest);
            EXPECT_NE(policy.afterAnswer(false), nextRequest);
        } else {
            // Asked only for a whole answer. One cut short ends the connection as well, but that
            // cannot be known before sending.
            EXPECT_EQ(policy.afterAnswer(true), nextRequest);
        }
    }
}

// The marks are set first and beginRequest called after them, so any mark it failed to clear would
// show in the two checks.
TEST(ClosePolicyTest, ANewRequestForgetsTheLastOne) {
    ClosePolicy policy;
    policy.refusedHead();
    policy.nextRequestUnknown();
    policy.answerIsLast();
    policy.beginRequest();
    EXPECT_FALSE(policy.closeAsked());
    EXPECT_EQ(policy.afterAnswer(true), AfterAnswer::nextRequest);
}

}  // namespace
}  // namespace defview

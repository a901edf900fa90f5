/*
 * Checks how the rest of a request body is dropped so that the next request on the connection can
 * be read. begin() takes the bytes that came with the head and returns how many of them it used.
 * While wantsMore() holds, later bytes are copied into readBuffer() and reported with took(), and
 * cut() says that the stream has ended. Bytes past the body stay in leftover() only if they came
 * in a later read; for those that came with the head, the caller has the count from begin().
 */
#include "http/body_drain.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/connection_limits.hpp"

namespace defview {
namespace {

enum class Outcome { complete, givenUp, broken, wantsMore };

struct Case {
    const char* name;
    BodyKind kind;
    std::int64_t length;
    std::string withHead;            // the bytes read with the head, after it
    std::vector<std::string> reads;  // later reads of the socket, while more is wanted
    bool cutAfterReads;              // then the stream ends
    std::size_t usedOfHeadBytes;  // of a malformed body: up to the byte found wrong
    Outcome outcome;
    std::string leftover;  // bytes of the next request kept
};

// The order matters: a drain that wants more has no result yet. Given up is what remains when the
// body is neither broken nor complete, because it was too long or the stream ended early.
Outcome outcomeOf(const BodyDrain& drain) {
    if (drain.wantsMore()) return Outcome::wantsMore;
    if (drain.broken()) return Outcome::broken;
    return drain.complete() ? Outcome::complete : Outcome::givenUp;
}

const std::string kNext = "GET /next HTTP/1.1\r\n";

TEST(BodyDrainTest, DropsTheBodyAndKeepsTheNextRequest) {
    // The size line announces 0x40001 = 262145 bytes and exactly that many follow, so it is the
    // length and not a malformed chunk that makes the drain give up.
    const std::string longChunk = "40001\r\n" + std::string(0x40001, 'c');
    // The used count ends with the body: 3 + 5 + 2 for the chunk and 5 for the last one make 15.
    // In a malformed body the wrong byte counts too: 10 good bytes and the first z make 11.
    const Case cases[] = {
        {"no body", BodyKind::none, 0, kNext, {}, false, 0, Outcome::complete, ""},
        {"length, all with the head", BodyKind::length, 5, "hello" + kNext, {}, false, 5, Outcome::complete, ""},
        {"length, the rest in later reads", BodyKind::length, 10, "hel", {"lo", "world" + kNext}, false, 3,
         Outcome::complete, kNext},
        {"length, read ends with the body", BodyKind::length, 4, "", {"ab", "cd"}, false, 0, Outcome::complete, ""},
        {"length, still coming", BodyKind::length, 10, "hel", {"lo"}, false, 3, Outcome::wantsMore, ""},
        {"length, stream ends first", BodyKind::length, 10, "hel", {"lo"}, true, 3, Outcome::givenUp, ""},
        {"length at the limit is not read", BodyKind::length, kMaxDrainedBodyBytes, "abc", {}, false, 3,
         Outcome::givenUp, ""},
        {"length at the limit, all with the head", BodyKind::length, 3, "abc", {}, false, 3, Outcome::complete, ""},
        {"chunked, all with the head", BodyKind::chunked, 0, "5\r\nhello\r\n0\r\n\r\n" + kNext, {}, false, 15,
         Outcome::complete, ""},
        {"chunked, across reads", BodyKind::chunked, 0, "5\r\nhel", {"lo\r\n0\r", "\n\r\n" + kNext}, false, 6,
         Outcome::complete, kNext},
        {"chunked, malformed", BodyKind::chunked, 0, "5\r\nhello\r\nzz\r\n", {}, false, 11, Outcome::broken, ""},
        {"chunked, malformed in a later read", BodyKind::chunked, 0, "5\r\nhe", {"llo\r\nzz"}, false, 5,
         Outcome::broken, ""},
        {"chunked, longer than the limit", BodyKind::chunked, 0, "", {longChunk}, false, 0, Outcome::givenUp, ""},
        {"chunked, stream ends first", BodyKind::chunked, 0, "5\r\nhe", {}, true, 5, Outcome::givenUp, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyDrain drain;
        EXPECT_EQ(drain.begin(c.kind, c.length, c.withHead.data(), c.withHead.size()), c.usedOfHeadBytes);
        for (const std::string& read : c.reads) {
            // Each listed read must still be needed when its turn comes, so a drain that finishes
            // too early fails here.
            ASSERT_TRUE(drain.wantsMore());
            // A read takes what fits; the rest comes with the next ones.
            for (std::size_t at = 0; at < read.size() && drain.wantsMore();) {
                ByteBuffer& into = drain.readBuffer();
                const std::size_t count = std::min(into.room(), read.size() - at);
                std::memcpy(into.end(), read.data() + at, count);
                // Reported only after the bytes are in place, and with the same count. This call
                // may end the drain, and the loop then offers nothing more of the read.
                drain.took(count);
                at += count;
            }
        }
        if (c.cutAfterReads) drain.cut();
        EXPECT_EQ(outcomeOf(drain), c.outcome);
        const ByteBuffer& kept = drain.leftover();
        EXPECT_EQ(std::string(kept.data(), kept.size()), c.leftover);
    }
}

TEST(BodyDrainTest, ClearForgetsTheKeptBytes) {
    BodyDrain drain;
    drain.begin(BodyKind::length, 4, "ab", 2);
    ByteBuffer& buffer = drain.readBuffer();
    // The body has 4 bytes and 2 came with the head, so "cd" ends it and the 3 bytes of "GET" are
    // kept. After clear() the drain is complete, with nothing left over.
    std::memcpy(buffer.end(), "cdGET", 5);
    drain.took(5);
    ASSERT_EQ(drain.leftover().size(), 3u);
    drain.clear();
    EXPECT_EQ(drain.leftover().size(), 0u);
    EXPECT_TRUE(drain.complete());
}

}  // namespace
}  // namespace defview

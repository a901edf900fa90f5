/*
 * Checks that copies of a SharedFd hold one descriptor, which stays open until the last copy goes.
 */
#include "base/shared_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace defview {
namespace {

TEST(SharedFdTest, ClosesWhenTheLastCopyGoes) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    // Reading the empty non-blocking pipe returns 0 only when no write end is open; while one is,
    // the read fails with -1 instead of waiting.
    const auto writeEndClosed = [&] {
        char byte;
        return ::read(ends[0], &byte, 1) == 0;
    };
    {
        SharedFd first{UniqueFd(ends[1])};
        SharedFd copy = first;
        EXPECT_EQ(copy, first);
        EXPECT_EQ(copy.get(), ends[1]);
        first.reset();
        EXPECT_FALSE(first.valid());
        EXPECT_FALSE(writeEndClosed());
        EXPECT_TRUE(copy.valid());
    }
    EXPECT_TRUE(writeEndClosed());
    ::close(ends[0]);

    const SharedFd none{UniqueFd()};
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(none.get(), -1);
    EXPECT_EQ(none, SharedFd());
}

}  // namespace
}  // namespace defview

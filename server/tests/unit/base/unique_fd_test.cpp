#include "base/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace defview {
namespace {

// A pipe whose write end is handed to the owner under test: the read end sees the end of the
// stream exactly when every copy of the write end is closed, without guessing descriptor numbers.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) readEnd = ends[0], writeEnd = ends[1];
    }
    ~Pipe() { ::close(readEnd); }
    bool writeEndClosed() const {
        char byte;
        return ::read(readEnd, &byte, 1) == 0;
    }
};

TEST(UniqueFdTest, ClosesOnceOnEveryWayOut) {
    Pipe scoped;
    ASSERT_GE(scoped.writeEnd, 0);
    {
        UniqueFd fd(scoped.writeEnd);
        EXPECT_TRUE(fd.valid());
        EXPECT_FALSE(scoped.writeEndClosed());
    }
    EXPECT_TRUE(scoped.writeEndClosed());

    Pipe moved;
    UniqueFd first(moved.writeEnd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), moved.writeEnd);
    Pipe replaced;
    UniqueFd third(replaced.writeEnd);
    third = std::move(second);  // closes what third held
    EXPECT_TRUE(replaced.writeEndClosed());
    EXPECT_FALSE(moved.writeEndClosed());
    UniqueFd& same = third;
    third = std::move(same);  // onto itself: keeps it
    EXPECT_FALSE(moved.writeEndClosed());
    third.reset();
    EXPECT_TRUE(moved.writeEndClosed());
    EXPECT_FALSE(third.valid());

    Pipe released;
    int raw = -1;
    {
        UniqueFd fd(released.writeEnd);
        raw = fd.release();
    }
    EXPECT_FALSE(released.writeEndClosed());
    ::close(raw);
}

}  // namespace
}  // namespace defview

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

// The write end of a pipe, and whether it has been closed, read from the other end.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(ends_, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() { ::close(ends_[0]); }
    UniqueFd takeWriteEnd() { return UniqueFd(ends_[1]); }
    bool writeEndClosed() const {
        char byte;
        return ::read(ends_[0], &byte, 1) == 0;
    }

private:
    int ends_[2] = {-1, -1};
};

TEST(SharedFdPoolTest, ARecycledRecordClosesWithItsLastHolderAndKeepsItsPathRoom) {
    SharedFdPool pool;
    const std::string path = "a/path/longer/than/a/short/string/holds.html";
    Pipe pipe;
    const char* room = nullptr;
    {
        SharedFd first(pipe.takeWriteEnd(), path, &pool);
        EXPECT_EQ(first.path(), path);
        room = first.path().data();
        SharedFd copy = first;
        first.reset();
        EXPECT_FALSE(pipe.writeEndClosed());
        EXPECT_EQ(copy.path(), path);
    }
    EXPECT_TRUE(pipe.writeEndClosed());
    // The next open takes the record back with the room of its path: nothing new is made.
    const SharedFd next(UniqueFd(), "another/path/of/some/length.json", &pool);
    EXPECT_EQ(next.path().data(), room);
    EXPECT_FALSE(next.valid());
}

TEST(SharedFdPoolTest, RecordsHeldPastThePoolCloseWithTheirLastHolder) {
    Pipe pipe;
    SharedFd body;
    std::vector<SharedFd> beyondTheBound;
    {
        SharedFdPool pool;
        SharedFd fromPool(pipe.takeWriteEnd(), "static/index.html", &pool);
        body = fromPool;
        // Records past the pool's bound are the heap's, and free records go with the pool.
        for (std::size_t i = 0; i <= SharedFdPool::kMaxRecords; ++i) {
            beyondTheBound.emplace_back(UniqueFd(), "a/path/longer/than/a/short/string", &pool);
        }
        beyondTheBound.resize(SharedFdPool::kMaxRecords / 2);
    }
    EXPECT_FALSE(pipe.writeEndClosed());
    EXPECT_EQ(body.path(), "static/index.html");
    SharedFd last = body;
    body.reset();
    EXPECT_FALSE(pipe.writeEndClosed());
    last.reset();
    EXPECT_TRUE(pipe.writeEndClosed());
    beyondTheBound.clear();  // the sanitizer build sees a record freed twice or never
}

}  // namespace
}  // namespace defview

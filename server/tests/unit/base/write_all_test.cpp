#include "base/write_all.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace defview {
namespace {

// More than a pipe holds, so the writes come back short and the loop must go on.
TEST(WriteAll, EveryByteThroughAPipeThatTakesLessAtATime) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i) text += std::to_string(i) + ",";
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const SystemResult<Done> written = writeAll(ends[1], text);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(received, text);
}

TEST(WriteAll, NothingToWriteAndAFailedWrite) {
    EXPECT_TRUE(writeAll(-1, "").ok());  // no call is made
    const SystemResult<Done> failed = writeAll(-1, "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().call, "write");
    EXPECT_EQ(failed.error().code, EBADF);
}

}  // namespace
}  // namespace defview

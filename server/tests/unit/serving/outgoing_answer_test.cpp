/*
 * Drives an OutgoingAnswer into real sockets and compares what arrives at the far side with the
 * expected bytes. A test fills text() with the head, gives begin() a body source and the announced
 * length, and calls sendTo() until it reports finished, reading the far side in between so that a
 * full socket gets room again. Then wentOutWhole() tells whether the answer was complete, and
 * clear() makes the object ready for another. The bodies mix memory pieces with regions of one
 * generated file.
 */
#include "serving/outgoing_answer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/shared_fd.hpp"
#include "base/unique_fd.hpp"
#include "http/connection_limits.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

// A piece of a test body: bytes, or a region of the test file.
struct Piece {
    std::string bytes;
    std::int64_t offset = -1;  // a file region when >= 0
    std::int64_t length = 0;
};

// Hands out the pieces in order, one per call, and returns false once they are used up. It borrows
// the descriptor and does not close it, so the file must stay open for as long as the source is
// read.
class PieceSource final : public BodySource {
public:
    PieceSource(std::vector<Piece> pieces, int fd) : pieces_(std::move(pieces)), fd_(fd) {}
    bool next(BodyPiece& piece) override {
        if (at_ == pieces_.size()) return false;
        const Piece& p = pieces_[at_++];
        piece = p.offset < 0 ? BodyPiece{p.bytes, -1, 0, 0} : BodyPiece{{}, fd_, p.offset, p.length};
        return true;
    }

private:
    std::vector<Piece> pieces_;
    std::size_t at_ = 0;
    int fd_;
};

// Byte i of the test file; varies with the position so that a misplaced block shows.
char fileByte(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 1000) % 26); }

// Large enough for the 200 KiB regions to lie wholly inside the file. Cases about a short file
// start close to its end instead.
constexpr std::size_t kFileSize = 300 * 1024;

std::string fileBytes(std::int64_t offset, std::int64_t length) {
    std::string bytes;
    // The range is cut at the end of the file, as a read would be: 100 bytes from kFileSize - 10
    // give 10 bytes.
    for (std::int64_t i = 0; i < length && offset + i < static_cast<std::int64_t>(kFileSize); ++i) {
        bytes.push_back(fileByte(static_cast<std::size_t>(offset + i)));
    }
    return bytes;
}

class OutgoingAnswerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string content(kFileSize, '\0');
        for (std::size_t i = 0; i < kFileSize; ++i) content[i] = fileByte(i);
        file_.reset(::open(dir_.write("body.bin", content).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file_);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        sender_.reset(pair[0]);
        receiver_.reset(pair[1]);
        // A small, non-blocking sending side, so that large answers have to wait for room.
        int small = 16 * 1024;
        ::setsockopt(sender_.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(sender_.get(), F_SETFL, ::fcntl(sender_.get(), F_GETFL) | O_NONBLOCK);
        ::fcntl(receiver_.get(), F_SETFL, ::fcntl(receiver_.get(), F_GETFL) | O_NONBLOCK);
    }

    // Sends the answer through the pair, reading the far side whenever it blocks; bounded.
    std::string sendAll(OutgoingAnswer& answer) {
        std::string received;
        for (int round = 0; round < 100000; ++round) {
            const SendProgress progress = answer.sendTo(sender_.get());
            // Reads before looking at the progress, since the last bytes can still sit in the
            // socket when the answer is finished.
            readWaiting(received);
            if (progress == SendProgress::finished) return received;
        }
        ADD_FAILURE() << "the answer never finished";
        return received;
    }

    void readWaiting(std::string& into) {
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(receiver_.get(), chunk, sizeof chunk, 0);
            // The receiver does not block, so an empty socket gives -1 and ends the loop, as do an
            // error and the end of the stream.
            if (n <= 0) return;
            into.append(chunk, static_cast<std::size_t>(n));
        }
    }

    test_support::TempDir dir_;
    UniqueFd file_;
    UniqueFd sender_;
    UniqueFd receiver_;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<Piece> pieces;
    bool streamed;
    // The body length promised to begin(), or -1 when there is no body source.
    std::int64_t announced;
    std::string expected;
    bool whole;
};

TEST_F(OutgoingAnswerTest, SendsTheTextThenTheBodyInOrder) {
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    const std::string big(100 * 1024, 'm');
    // In the large region past the end, 1000 bytes are left in the file where 40 KiB were asked
    // for: those 1000 arrive, "never" is not sent, and the answer is not whole. A source that
    // gives 2 or 4 bytes where 3 were announced also makes it not whole, though the bytes it gave
    // do go out.
    const Case cases[] = {
        {"text alone", head + "body", {}, false, -1, head + "body", true},
        {"empty text", "", {}, false, -1, "", true},
        {"memory pieces", head, {{"ab"}, {""}, {"cd"}}, true, 4, head + "abcd", true},
        {"many memory pieces past the output size", head, {{big}, {big}}, true, 2 * 100 * 1024, head + big + big, true},
        {"small file piece read into the text", head, {{"", 10, 1000}}, true, 1000, head + fileBytes(10, 1000), true},
        {"large file region by sendfile", head, {{"<"}, {"", 5, 200 * 1024}, {">"}}, true, 200 * 1024 + 2,
         head + "<" + fileBytes(5, 200 * 1024) + ">", true},
        {"two file regions", head, {{"", 0, 40 * 1024}, {"", 100, 50}}, true, 40 * 1024 + 50,
         head + fileBytes(0, 40 * 1024) + fileBytes(100, 50), true},
        {"large region past the end of the file", head, {{"", kFileSize - 1000, 40 * 1024}, {"never"}}, true,
         40 * 1024 + 5, head + fileBytes(kFileSize - 1000, 1000), false},
        {"small piece past the end of the file", head, {{"", kFileSize - 10, 100}, {"never"}}, true, 105,
         head + fileBytes(kFileSize - 10, 10), false},
        {"source gives less than announced", head, {{"ab"}}, true, 3, head + "ab", false},
        {"source gives more than announced", head, {{"abcd"}}, true, 3, head + "abcd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutgoingAnswer answer;
        answer.text() = c.text;
        answer.begin(c.streamed ? std::make_unique<PieceSource>(c.pieces, file_.get()) : nullptr, c.announced);
        const std::string received = sendAll(answer);
        EXPECT_EQ(received.size(), c.expected.size());
        // Comparing inside EXPECT_TRUE keeps bodies of hundreds of kilobytes out of the failure
        // message; the size check above still gives a hint.
        EXPECT_TRUE(received == c.expected);
        EXPECT_EQ(answer.wentOutWhole(), c.whole);
        answer.clear();
        EXPECT_TRUE(answer.text().empty());
    }
}

TEST_F(OutgoingAnswerTest, AClosedPeerOrAnAbandonedAnswerIsNotWhole) {
    {
        OutgoingAnswer answer;
        answer.text() = "HTTP/1.1 200 OK\r\n\r\n";
        answer.begin(std::make_unique<PieceSource>(std::vector<Piece>{{"", 0, 200 * 1024}}, file_.get()), 200 * 1024);
        // Nobody reads yet, and 200 KiB do not fit into the small send buffer, so the first call
        // has to stop halfway.
        EXPECT_EQ(answer.sendTo(sender_.get()), SendProgress::blocked);
        answer.abandon();
        // Finished means only that nothing more will be sent. A caller has to ask wentOutWhole()
        // to learn whether the answer was complete.
        EXPECT_EQ(answer.sendTo(sender_.get()), SendProgress::finished);
        EXPECT_FALSE(answer.wentOutWhole());
    }
    {
        receiver_.reset();
        OutgoingAnswer answer;
        answer.text() = "HTTP/1.1 200 OK\r\n\r\nbody";
        answer.begin(nullptr, -1);
        // A closed peer will never make room, so reporting blocked here would leave the caller
        // waiting for nothing.
        EXPECT_EQ(answer.sendTo(sender_.get()), SendProgress::finished);
        EXPECT_FALSE(answer.wentOutWhole());
    }
}

TEST_F(OutgoingAnswerTest, ALargeAnswerDoesNotKeepItsRoom) {
    OutgoingAnswer answer;
    answer.text() = std::string(1 << 20, 'x');
    answer.begin(nullptr, -1);
    sendAll(answer);
    answer.clear();
    // Emptying a string does not by itself give back its memory, so the capacity is checked and
    // not just the size.
    EXPECT_LE(answer.text().capacity(), kMaxKeptOutputCapacity);
}

// A body that is one file region goes out as the same region from any source does, and holds its
// file open until it is sent.
TEST_F(OutgoingAnswerTest, AFileRegionGoesOutAsTheSameRegionFromASource) {
    struct Region {
        const char* name;
        std::int64_t offset;
        std::int64_t length;
    };
    const Region regions[] = {
        {"small, read into the text", 10, 1000},
        {"large, by sendfile", 5, 200 * 1024},
        {"empty", 0, 0},
        {"large, past the end of the file", kFileSize - 1000, 40 * 1024},
        {"small, past the end of the file", kFileSize - 10, 100},
    };
    PassCache cache;
    const std::uint64_t readAt = cache.noteRequestBytesRead();
    for (const Region& r : regions) {
        SCOPED_TRACE(r.name);
        OutgoingAnswer bySource;
        bySource.text() = "head;";
        bySource.begin(std::make_unique<PieceSource>(std::vector<Piece>{{"", r.offset, r.length}}, file_.get()),
                       r.length);
        // The result by way of the source is the expectation for the other way, so the two must
        // agree even on regions that run past the end of the file.
        const std::string expected = sendAll(bySource);

        OutgoingAnswer byRegion;
        byRegion.text() = "head;";
        // A duplicate, so that closing it leaves file_ open for the next region.
        SharedFd held(UniqueFd(::dup(file_.get())));
        byRegion.begin(std::make_unique<FileRegionSource>(held, r.offset, r.length), r.length, cache, readAt);
        // The test lets go of its reference before anything is sent. From here on the source has
        // to keep the descriptor open by itself.
        held.reset();
        EXPECT_TRUE(sendAll(byRegion) == expected);
        EXPECT_EQ(byRegion.wentOutWhole(), bySource.wentOutWhole());
    }
}

TEST_F(OutgoingAnswerTest, SmallPiecesOfTheKeptOpensOfThePassComeFromItsCache) {
    PassCache cache;
    const std::uint64_t readAt = cache.noteRequestBytesRead();
    const std::string path = (dir_.path() / "kept.bin").string();
    dir_.write("kept.bin", "kept bytes");
    SharedFd kept(UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    ASSERT_TRUE(kept);
    cache.keepOpen(readAt, path, SharedOpen{0, kept, {}});
    // Reads the piece while the file still has its old content, so that these ten bytes are the
    // ones the cache holds for the pass.
    ASSERT_EQ(cache.filePiece(readAt, kept.get(), 0, 10), "kept bytes");
    // The new content has the same length and is visible through the kept descriptor, so the old
    // bytes can reach the answer below only from the cache.
    dir_.write("kept.bin", "new! bytes");  // in place, after the pass read it

    OutgoingAnswer answer;
    answer.text() = "head;";
    answer.begin(std::make_unique<PieceSource>(std::vector<Piece>{{"", 0, 10}}, kept.get()), 10, cache, readAt);
    EXPECT_EQ(sendAll(answer), "head;kept bytes");
    EXPECT_TRUE(answer.wentOutWhole());

    cache.endPass();  // a later pass reads the file itself
    answer.clear();
    answer.text() = "head;";
    // The stamp is still the one from the ended pass, yet the cached bytes no longer serve and the
    // piece is read from the file.
    answer.begin(std::make_unique<PieceSource>(std::vector<Piece>{{"", 0, 10}}, kept.get()), 10, cache, readAt);
    EXPECT_EQ(sendAll(answer), "head;new! bytes");
}

// A loopback TCP connection: the sending side non-blocking with a small buffer, as a server's.
struct TcpPair {
    UniqueFd sender;
    UniqueFd receiver;
};

// Port 0 lets the system pick a free port, which getsockname writes back into the address used for
// connecting. The kernel completes the handshake for a listening socket, so the blocking connect
// returns before accept4 is called and one thread can play both sides.
TcpPair connectedPair() {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(::listen(listener.get(), 1), 0);
    TcpPair pair;
    pair.receiver.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(::connect(pair.receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Only the sending side is non-blocking. The receiver blocks, so its readers have to poll
    // first.
    pair.sender.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    int small = 16 * 1024;
    ::setsockopt(pair.sender.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return pair;
}

// Everything the far side gets until the end of the stream; bounded by a wait per read.
std::string readToEnd(int fd) {
    std::string received;
    char chunk[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // A stream that does not end becomes a test failure after ten seconds without data instead
        // of a hang.
        if (::poll(&ready, 1, 10000) != 1) {
            ADD_FAILURE() << "no end of stream";
            return received;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // An error ends the loop like the end of the stream, so a reset connection shows up as
        // missing bytes in the caller's comparison.
        if (n <= 0) return received;
        received.append(chunk, static_cast<std::size_t>(n));
    }
}

// An answer held back for the close that follows goes out whole once the connection is shut
// (the linger) or closed, also when it was larger than the socket took at once.
TEST_F(OutgoingAnswerTest, AnAnswerHeldForTheCloseGoesOutWithIt) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    struct HeldCase {
        const char* name;
        std::string text;
        std::vector<Piece> pieces;
        bool shutFirst;  // shut for writing before the close, as the lingering close does
    };
    const HeldCase cases[] = {
        {"small, then closed", head + "body", {}, false},
        {"small, then shut", head + "body", {}, true},
        {"small file piece", head, {{"", 10, 1000}}, false},
        {"larger than the socket takes", head + std::string(1 << 20, 'z'), {}, true},
        {"pieces past the output size", head, {{std::string(100 * 1024, 'p')}, {"", 0, 2000}}, false},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPair pair = connectedPair();
        ASSERT_TRUE(pair.sender && pair.receiver);
        std::string expected = c.text;
        std::int64_t length = 0;
        for (const Piece& p : c.pieces) {
            const std::string bytes = p.offset < 0 ? p.bytes : fileBytes(p.offset, p.length);
            expected += bytes;
            // Only the pieces count towards the announced length; the text is part of the expected
            // bytes alone.
            length += static_cast<std::int64_t>(bytes.size());
        }
        OutgoingAnswer answer;
        answer.text() = c.text;
        answer.begin(c.pieces.empty() ? nullptr : std::make_unique<PieceSource>(c.pieces, file_.get()),
                     c.pieces.empty() ? -1 : length);
        std::string received;
        bool finished = false;
        for (int round = 0; round < 100000 && !finished; ++round) {
            // The flag says that a close follows, so the end of the answer may be held back, and
            // finished does not yet mean that it has arrived.
            finished = answer.sendTo(pair.sender.get(), true) == SendProgress::finished;
            pollfd ready{pair.receiver.get(), POLLIN, 0};
            // Reading makes room for the sender to go on. Once the answer is finished nothing more
            // is read until the stream is shut or closed.
            if (!finished && ::poll(&ready, 1, 10000) == 1) {
                char chunk[65536];
                ssize_t n = ::recv(pair.receiver.get(), chunk, sizeof chunk, 0);
                if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
            }
        }
        ASSERT_TRUE(finished);
        EXPECT_TRUE(answer.wentOutWhole());
        if (c.shutFirst) ::shutdown(pair.sender.get(), SHUT_WR);
        // Must come before readToEnd: in the cases without a shutdown, only this close ends the
        // stream.
        pair.sender.reset();
        received += readToEnd(pair.receiver.get());
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected);
    }
}

}  // namespace
}  // namespace defview

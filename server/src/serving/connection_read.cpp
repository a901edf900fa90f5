// Socket input of a connection: reads that track the socket's readiness, and the read ahead of
// a pass.

#include <sys/socket.h>

#include <cerrno>

#include "http/byte_buffer.hpp"
#include "serving/connection.hpp"
#include "serving/serving_thread.hpp"
#include "serving/workspace.hpp"

namespace defview {

Connection::Read Connection::readInto(char* data, std::size_t size, std::size_t& got) {
    got = 0;
    if (!canRead_) return Read::wouldBlock;
    for (;;) {
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            drained_ = got < size;
            // A read that took less than it could took everything: bytes that arrive later are
            // reported as a new edge, so no read is tried before that. An end of stream that was
            // already reported is still to be read.
            if (drained_ && !peerDone_) canRead_ = false;
            readStamp_ = thread_.context.passCache.noteRequestBytesRead();
            return Read::bytes;
        }
        if (n == 0) return Read::eof;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            canRead_ = false;
            drained_ = true;
            return Read::wouldBlock;
        }
        return Read::failed;
    }
}

void Connection::readAhead() {
    if (!canRead_) return;
    if (state_ == State::idle) leaveIdle();
    if (state_ != State::head) return;
    ByteBuffer& in = ws_->in;
    if (in.room() == 0) return;
    std::size_t got = 0;
    Read read = readInto(in.end(), in.room(), got);
    if (read == Read::bytes) {
        in.commit(got);
    } else if (read == Read::eof) {
        if (in.size() == 0) closeNow();
        eof_ = true;
    } else if (read == Read::failed) {
        closeNow();
    }
}

}  // namespace defview

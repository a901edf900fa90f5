// The end of a connection: the lingering close and the close itself.

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "serving/connection.hpp"
#include "serving/serving_thread.hpp"
#include "serving/workspace.hpp"

namespace defview {

// Bytes the client sent past this request, or bytes waiting in the socket, mean it may go on
// sending; closing then would answer its next bytes with a reset that can eat the response.
// When the last read took everything the socket held, nothing is asked of the socket.
bool Connection::clientMayStillSend() {
    if (ws_->drain.leftover().size() > 0 || ws_->in.size() > ws_->nextRequestOffset) return true;
    return !drained_ && bytesWaiting();
}

bool Connection::bytesWaiting() const {
    char probe = 0;
    return ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Stop sending, let the client read what was sent, drop what it still sends for a short while,
// then close, so that unread input does not turn the close into a reset that eats the answer.
void Connection::startLinger(std::chrono::milliseconds wait) {
    ::shutdown(fd_, SHUT_WR);
    releaseWorkspace();
    state_ = State::linger;
    deadlineDue_ = true;
    host_.callAfter(*this, wait);
    stepLinger();
}

void Connection::stepLinger() {
    char scratch[1024];
    for (;;) {
        std::size_t got = 0;
        Read read = readInto(scratch, sizeof scratch, got);
        if (read == Read::bytes) continue;
        if (read == Read::wouldBlock) return;
        closeNow();
        return;
    }
}

void Connection::onDeadline() {
    deadlineDue_ = false;
    if (state_ == State::linger) closeNow();
}

bool Connection::closeIfIdle() {
    if (state_ != State::idle || canRead_) return false;
    // Bytes that arrived since the socket was last read are a request on its way.
    if (bytesWaiting()) return false;
    closeNow();
    return true;
}

void Connection::closeNow() {
    if (state_ == State::idle) thread_.idle.remove(*this);
    releaseWorkspace();
    // Closing takes the socket out of the thread's epoll set; no removal is asked for first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::closed;
}

}  // namespace defview

// Socket output of a connection: the head and body of an answer, and what follows it.

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/body_source.hpp"
#include "core/byte_buffer.hpp"
#include "core/connection.hpp"
#include "core/connection_limits.hpp"
#include "core/workspace.hpp"

namespace defview {

namespace {

// File pieces up to this size are read into the output and go out with the head in one send.
constexpr std::int64_t kInlineFileBytes = 32 * 1024;
constexpr auto kLingerBeforeClose = std::chrono::milliseconds(500);

}  // namespace

void Connection::startWrite(Then then) {
    then_ = then;
    state_ = State::write;
    outSent_ = 0;
    bodySent_ = 0;
    writeFailed_ = false;
    ws_->fileFd = -1;
}

// Most answers fit the socket's buffer, so it is watched for room only from the first time one
// does not. Returns false (a failure to watch counts as a failed write).
bool Connection::waitWritable() {
    canWrite_ = false;
    if (!watchingWritable_) {
        watchingWritable_ = true;
        if (!host_.watchWritable(*this)) writeFailed_ = true;
    }
    return false;
}

// Sends what is left of the output; false while the socket takes no more or after a failure.
bool Connection::sendOut(int flags) {
    std::string& out = ws_->out;
    while (outSent_ < out.size()) {
        if (!canWrite_) return false;
        ssize_t n = ::send(fd_, out.data() + outSent_, out.size() - outSent_, MSG_NOSIGNAL | flags);
        if (n > 0) {
            outSent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return waitWritable();
        } else {
            writeFailed_ = true;
            return false;
        }
    }
    out.clear();
    outSent_ = 0;
    return true;
}

// The head and small pieces leave together from the output; a larger file region goes with
// sendfile, its head first with MSG_MORE so that both leave in one segment.
bool Connection::stepWrite() {
    Workspace& ws = *ws_;
    std::string& out = ws.out;
    for (;;) {
        if (ws.fileFd >= 0) {
            if (!sendOut(MSG_MORE)) {
                if (writeFailed_) break;
                return false;
            }
            while (ws.fileLeft > 0) {
                if (!canWrite_) return false;
                constexpr std::int64_t kMaxPerCall = 1 << 30;
                const auto count = static_cast<std::size_t>(std::min(ws.fileLeft, kMaxPerCall));
                ssize_t n = ::sendfile(fd_, ws.fileFd, &ws.fileOffset, count);
                if (n > 0) {
                    ws.fileLeft -= n;
                    bodySent_ += n;
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    waitWritable();
                    if (writeFailed_) break;
                    return false;
                } else {
                    break;  // failed, or the file is shorter than its size said
                }
            }
            const bool whole = ws.fileLeft == 0;
            ws.fileFd = -1;
            if (!whole) break;
            continue;
        }
        if (body_ && out.size() - outSent_ < kOutputBufferSize) {
            BodyPiece piece;
            if (!body_->next(piece)) {
                body_.reset();
                continue;
            }
            if (piece.fd < 0) {
                out.append(piece.bytes);
                bodySent_ += static_cast<std::int64_t>(piece.bytes.size());
                continue;
            }
            if (piece.length <= kInlineFileBytes) {
                std::size_t start = out.size();
                out.resize(start + static_cast<std::size_t>(piece.length));
                std::int64_t got = 0;
                while (got < piece.length) {
                    ssize_t n = ::pread(piece.fd, out.data() + start + got, static_cast<std::size_t>(piece.length - got),
                                        static_cast<off_t>(piece.offset + got));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    got += n;
                }
                out.resize(start + static_cast<std::size_t>(got));
                bodySent_ += got;
                if (got < piece.length) body_.reset();  // cut short: what was read still goes
                continue;
            }
            ws.fileFd = piece.fd;
            ws.fileOffset = static_cast<off_t>(piece.offset);
            ws.fileLeft = piece.length;
            continue;
        }
        if (!sendOut(0)) {
            if (writeFailed_) break;
            return false;
        }
        if (!body_) break;
    }
    afterWrite();
    return state_ != State::closed && state_ != State::linger;
}

void Connection::afterWrite() {
    body_.reset();
    if (then_ == Then::linger) {
        startLinger(kLingerBeforeClose);
        return;
    }
    if (then_ == Then::lingerNow) {
        startLinger(std::chrono::milliseconds(0));
        return;
    }
    // A body cut short leaves the client waiting for bytes that never come: close.
    const bool complete = !writeFailed_ && (!hadBody_ || bodySent_ == contentLength_);
    if (!complete || closeAfter_) {
        // A body left unread may still be on its way even when none of it has arrived yet.
        if (!keepOpen_ || clientMayStillSend()) {
            startLinger(kLingerBeforeClose);
        } else {
            closeNow();
        }
        return;
    }
    // Keep what belongs to the next request and release the head.
    Workspace& ws = *ws_;
    ByteBuffer& in = ws.in;
    if (ws.carry.size() > 0) {
        in.clear();
        in.append(ws.carry.data(), ws.carry.size());
        ws.carry.clear();
    } else {
        in.discardFront(ws.nextRequestOffset);
    }
    in.shrinkTo(kInputBufferSize);
    ws.out.clear();
    if (ws.out.capacity() > 16 * kOutputBufferSize) {
        std::string().swap(ws.out);
        ws.out.reserve(kOutputBufferSize);
    }
    state_ = afterPost_ ? State::stray : State::head;
}

}  // namespace defview

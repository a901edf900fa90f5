#include "serving/outgoing_answer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/file.hpp"
#include "http/connection_limits.hpp"

namespace defview {

namespace {

// The most whole segments of the connection (its MSS) that one sendfile call may ask for; the
// bound itself where the socket tells no segment size (not TCP) or one larger than the bound.
std::int64_t sendfileCallBytes(int socket) {
    int segment = 0;
    socklen_t length = sizeof segment;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_MAXSEG, &segment, &length) != 0 || segment <= 0 ||
        segment > kMaxSendfileBytes) {
        return kMaxSendfileBytes;
    }
    return kMaxSendfileBytes / segment * segment;
}

}  // namespace

OutgoingAnswer::OutgoingAnswer() { text_.reserve(kOutputBufferSize); }

void OutgoingAnswer::begin(std::unique_ptr<BodySource> body, std::int64_t length, PassCache& cache,
                           std::uint64_t readAt) {
    begin(std::move(body), length);
    cache_ = &cache;
    readAt_ = readAt;
}

void OutgoingAnswer::begin(std::unique_ptr<BodySource> body, std::int64_t length) {
    cache_ = nullptr;
    body_ = std::move(body);
    streamed_ = body_ != nullptr;
    length_ = length;
    textSent_ = 0;
    bodySent_ = 0;
    blocked_ = false;
    failed_ = false;
    fileFd_ = -1;
}

void OutgoingAnswer::abandon() {
    failed_ = true;
    body_.reset();
    fileFd_ = -1;
}

bool OutgoingAnswer::wentOutWhole() const { return !failed_ && (!streamed_ || bodySent_ == length_); }

void OutgoingAnswer::clear() {
    body_.reset();
    fileFd_ = -1;
    text_.clear();
    textSent_ = 0;
    if (text_.capacity() > kMaxKeptOutputCapacity) {
        std::string().swap(text_);
        text_.reserve(kOutputBufferSize);
    }
}

// A send that took nothing: true when a signal interrupted it and it may be tried again; otherwise
// notes whether the socket is full (blocked) or the send failed, and returns false.
bool OutgoingAnswer::interruptedOnly(ssize_t sent) {
    if (sent < 0 && errno == EINTR) return true;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        blocked_ = true;
    } else {
        failed_ = true;
    }
    return false;
}

// Sends what is left of the text; false while the socket takes no more or after a failure.
bool OutgoingAnswer::sendText(int socket, int flags) {
    while (textSent_ < text_.size()) {
        ssize_t n = ::send(socket, text_.data() + textSent_, text_.size() - textSent_, MSG_NOSIGNAL | flags);
        if (n > 0) {
            textSent_ += static_cast<std::size_t>(n);
        } else if (!interruptedOnly(n)) {
            return false;
        }
    }
    text_.clear();
    textSent_ = 0;
    return true;
}

// Sends what is left of the file region; false while the socket takes no more or after a failure
// (the file shorter than its size said counts as one).
bool OutgoingAnswer::sendFileRegion(int socket) {
    // Asked once per region, and only for a region that takes more than one call.
    if (callBytes_ == 0) callBytes_ = fileLeft_ > kMaxSendfileBytes ? sendfileCallBytes(socket) : kMaxSendfileBytes;
    while (fileLeft_ > 0) {
        const auto count = static_cast<std::size_t>(std::min(fileLeft_, callBytes_));
        ssize_t n = ::sendfile(socket, fileFd_, &fileOffset_, count);
        if (n > 0) {
            fileLeft_ -= n;
            bodySent_ += n;
        } else if (!interruptedOnly(n)) {
            return false;
        }
    }
    fileFd_ = -1;
    return true;
}

// Takes the next piece of the body source: bytes into the text, a small file piece read into the
// text, a larger one as the file region to send.
void OutgoingAnswer::takeNextPiece() {
    BodyPiece piece;
    if (!body_->next(piece)) {
        body_.reset();
        return;
    }
    if (piece.fd < 0) {
        text_.append(piece.bytes);
        bodySent_ += static_cast<std::int64_t>(piece.bytes.size());
        return;
    }
    if (piece.length > kInlineFileBytes) {
        fileFd_ = piece.fd;
        fileOffset_ = static_cast<off_t>(piece.offset);
        fileLeft_ = piece.length;
        callBytes_ = 0;
        return;
    }
    if (cache_ != nullptr) {
        const std::string_view kept = cache_->filePiece(readAt_, piece.fd, piece.offset, piece.length);
        if (!kept.empty()) {
            text_.append(kept);
            bodySent_ += static_cast<std::int64_t>(kept.size());
            return;
        }
    }
    const std::size_t start = text_.size();
    text_.resize(start + static_cast<std::size_t>(piece.length));
    const auto got = static_cast<std::int64_t>(
        readFullyAt(piece.fd, text_.data() + start, static_cast<std::size_t>(piece.length), piece.offset));
    text_.resize(start + static_cast<std::size_t>(got));
    bodySent_ += got;
    if (got < piece.length) body_.reset();  // cut short: what was read still goes
}

SendProgress OutgoingAnswer::sendTo(int socket, bool closeFollows) {
    blocked_ = false;
    for (;;) {
        if (failed_) return SendProgress::finished;
        if (fileFd_ >= 0) {
            if (!sendText(socket, MSG_MORE) || !sendFileRegion(socket)) {
                return blocked_ ? SendProgress::blocked : SendProgress::finished;
            }
            continue;
        }
        if (bodyLeft() && text_.size() - textSent_ < kOutputBufferSize) {
            takeNextPiece();
            continue;
        }
        // The close or shutdown that follows the last bytes pushes them out with the FIN.
        const int flags = closeFollows && !bodyLeft() ? MSG_MORE : 0;
        if (!sendText(socket, flags)) return blocked_ ? SendProgress::blocked : SendProgress::finished;
        if (!bodyLeft()) return SendProgress::finished;
    }
}

}  // namespace defview

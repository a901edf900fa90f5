#include "core/connection.hpp"

#include <execinfo.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/pass_cache.hpp"
#include "core/byte_buffer.hpp"
#include "core/chunked_decoder.hpp"
#include "core/dispatch.hpp"
#include "core/endpoint_text.hpp"
#include "core/request_parser.hpp"
#include "core/response_writer.hpp"

namespace defview {

namespace {

constexpr std::size_t kInputBufferSize = 4096;
constexpr std::size_t kOutputBufferSize = 4096;
// What is left of a request body is read and dropped up to this many bytes; past it, close.
constexpr std::int64_t kMaxDrainedBodyBytes = 262144;
// File pieces up to this size are read into the output and go out with the head in one send.
constexpr std::int64_t kInlineFileBytes = 32 * 1024;
constexpr std::size_t kMaxPanicTraceBytes = 65536;
constexpr auto kLingerBeforeClose = std::chrono::milliseconds(500);
// Workspaces kept per thread for the next requests; beyond these they are freed.
constexpr std::size_t kMaxPooledWorkspaces = 32;

std::string callTrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    std::string trace;
    char** symbols = ::backtrace_symbols(frames, count);
    for (int i = 0; i < count && symbols != nullptr; ++i) {
        trace.append(symbols[i]);
        trace.push_back('\n');
    }
    std::free(symbols);
    if (trace.size() > kMaxPanicTraceBytes) trace.resize(kMaxPanicTraceBytes);
    return trace;
}

// Formatted only when a log line needs it.
std::string remoteAddressText(int fd) {
    asio::ip::tcp::endpoint peer;
    socklen_t length = static_cast<socklen_t>(peer.capacity());
    if (::getpeername(fd, peer.data(), &length) != 0) return "unknown";
    peer.resize(length);
    return endpointText(peer);
}

}  // namespace

// The working memory of one request, taken from the thread when bytes arrive and given back when
// the connection waits for its next request.
struct Workspace {
    ByteBuffer in{kInputBufferSize};
    ByteBuffer carry{0};  // bytes of the next request read while dropping a body; sized on first use
    std::string out;
    std::string bodyBuffer;
    Request request;
    RequestHeadParser parser;
    ParsedHead head;
    std::size_t nextRequestOffset = 0;  // where the next request starts in `in`
    std::int64_t bodyLeft = 0;          // of a Content-Length body being dropped
    ChunkedDecoder decoder;             // of a chunked body being dropped
    int fileFd = -1;                    // a file region being sent with sendfile
    off_t fileOffset = 0;
    std::int64_t fileLeft = 0;

    Workspace() {
        out.reserve(kOutputBufferSize);
        bodyBuffer.reserve(ResponseWriter::kBodyBufferSize);
    }
};

namespace {

thread_local std::vector<std::unique_ptr<Workspace>> workspacePool;

}  // namespace

Connection::Connection(int fd, const RouteTable& routes, ConnectionHost& host) : fd_(fd), routes_(routes), host_(host) {}

Connection::~Connection() {
    releaseWorkspace();
    if (fd_ >= 0) ::close(fd_);
}

void Connection::takeWorkspace() {
    if (ws_) return;
    if (workspacePool.empty()) {
        ws_ = std::make_unique<Workspace>();
        return;
    }
    ws_ = std::move(workspacePool.back());
    workspacePool.pop_back();
}

void Connection::releaseWorkspace() {
    if (!ws_) return;
    body_.reset();
    if (workspacePool.size() >= kMaxPooledWorkspaces) {
        ws_.reset();
        return;
    }
    Workspace& ws = *ws_;
    ws.in.clear();
    ws.in.shrinkTo(kInputBufferSize);
    ws.carry.clear();
    ws.out.clear();
    if (ws.out.capacity() > 16 * kOutputBufferSize) {
        std::string().swap(ws.out);
        ws.out.reserve(kOutputBufferSize);
    }
    ws.request.path.clear();
    ws.request.fields.clear();
    ws.fileFd = -1;
    workspacePool.push_back(std::move(ws_));
}

void Connection::onEvents(std::uint32_t events) {
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) canRead_ = true;
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) peerDone_ = true;
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) canWrite_ = true;
}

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
            readStamp_ = noteRequestBytesRead();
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
    if (state_ != State::head || !canRead_) return;
    takeWorkspace();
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

void Connection::advance() {
    for (;;) {
        bool more = false;
        switch (state_) {
            case State::stray: more = stepStray(); break;
            case State::head: more = stepHead(); break;
            case State::drain: more = stepDrain(); break;
            case State::write: more = stepWrite(); break;
            case State::linger: stepLinger(); return;
            case State::closed: return;
        }
        if (!more) return;
    }
}

// Old clients send a stray CRLF after a POST body; up to four such bytes are forgiven.
bool Connection::stepStray() {
    constexpr std::size_t kMaxStrayBytes = 4;
    takeWorkspace();
    ByteBuffer& in = ws_->in;
    while (in.size() < kMaxStrayBytes && !eof_) {
        std::size_t leading = 0;
        while (leading < in.size() && (in.data()[leading] == '\r' || in.data()[leading] == '\n')) ++leading;
        if (leading < in.size()) break;  // a request byte is already here
        std::size_t got = 0;
        Read read = readInto(in.end(), in.room(), got);
        if (read == Read::bytes) {
            in.commit(got);
        } else if (read == Read::eof) {
            eof_ = true;
        } else if (read == Read::wouldBlock) {
            return false;
        } else {
            closeNow();
            return false;
        }
    }
    std::size_t leading = 0;
    while (leading < in.size() && leading < kMaxStrayBytes && (in.data()[leading] == '\r' || in.data()[leading] == '\n')) {
        ++leading;
    }
    in.discardFront(leading);
    state_ = State::head;
    return true;
}

bool Connection::stepHead() {
    if (!ws_) {
        if (!canRead_) return false;
        takeWorkspace();
    }
    ByteBuffer& in = ws_->in;
    RequestHeadParser& parser = ws_->parser;
    if (!headStarted_) {
        parser.reset();
        headStarted_ = true;
    }
    bool fresh = in.size() > 0;  // bytes not yet shown to the parser
    for (;;) {
        if (fresh || eof_) {
            ParseState parsed = parser.feed(in.data(), in.size(), eof_, ws_->request, ws_->head);
            if (parsed == ParseState::complete) {
                headStarted_ = false;
                onHead();
                return state_ != State::closed;
            }
            if (parsed == ParseState::error) {
                if (parser.error() == HeadError::connectionClosed) {
                    closeNow();
                    return false;
                }
                ws_->out.assign(fixedAnswer(parser.error()));
                startWrite(Then::linger);
                return true;
            }
            if (eof_) {
                closeNow();
                return false;
            }
        }
        if (in.room() == 0) in.reserve(std::min(in.capacity() * 2, kMaxHeadBytes));
        if (in.room() == 0) {
            // The parser asks for more than the head may hold; it reports the limit itself.
            eof_ = true;
            continue;
        }
        std::size_t got = 0;
        Read read = readInto(in.end(), in.room(), got);
        if (read == Read::bytes) {
            in.commit(got);
            fresh = true;
            continue;
        }
        if (read == Read::eof) {
            // Before any byte of a request, the end of the stream is a quiet close.
            if (in.size() == 0) {
                closeNow();
                return false;
            }
            eof_ = true;
            continue;
        }
        if (read == Read::failed) {
            closeNow();
            return false;
        }
        // Nothing more now. A connection between requests holds no buffer while it waits.
        if (in.size() == 0) {
            headStarted_ = false;
            releaseWorkspace();
        }
        return false;
    }
}

void Connection::onHead() {
    Workspace& ws = *ws_;
    const ParsedHead& head = ws.head;
    Request& request = ws.request;
    afterPost_ = request.method == "POST";
    keepOpen_ = true;
    ws.out.clear();
    ws.carry.clear();
    if (head.expectOther) {
        ResponseWriter writer(request, ws.out, ws.bodyBuffer);
        writer.header().set("Connection", "close");
        writer.setStatus(417);
        writer.finish();
        body_ = writer.takeBodySource();
        hadBody_ = body_ != nullptr;
        contentLength_ = writer.contentLength();
        startWrite(Then::linger);
        return;
    }
    const bool hasBody =
        head.bodyKind == BodyKind::chunked || (head.bodyKind == BodyKind::length && head.contentLength > 0);
    const std::size_t available = ws.in.size() - head.headSize;
    if (hasBody && head.expectContinue && request.atLeast11()) {
        // No handler reads the body, so no interim 100 is sent and the body stays unread.
        keepOpen_ = false;
        ws.nextRequestOffset = ws.in.size();
    } else if (head.bodyKind == BodyKind::length) {
        // What is left of the body is dropped before the handler runs, so that the views of the
        // head stay valid; bytes of the next request read on the way are kept in `carry`.
        ws.nextRequestOffset = ws.in.size();
        std::int64_t remaining = head.contentLength;
        if (static_cast<std::int64_t>(available) >= remaining) {
            ws.nextRequestOffset = head.headSize + static_cast<std::size_t>(remaining);
        } else if (head.contentLength >= kMaxDrainedBodyBytes) {
            keepOpen_ = false;
        } else {
            ws.bodyLeft = remaining - static_cast<std::int64_t>(available);
            ws.carry.reserve(kInputBufferSize);
            state_ = State::drain;
            return;
        }
    } else if (head.bodyKind == BodyKind::chunked) {
        ws.decoder.reset();
        std::size_t used = ws.decoder.consume(ws.in.data() + head.headSize, available);
        ws.nextRequestOffset = head.headSize + used;
        ws.bodyLeft = 0;
        if (!ws.decoder.done() && !ws.decoder.failed()) {
            ws.carry.reserve(kInputBufferSize);
            state_ = State::drain;
            return;
        }
        if (!ws.decoder.done()) keepOpen_ = false;
    } else {
        ws.nextRequestOffset = head.headSize;
    }
    serveRequest();
}

bool Connection::stepDrain() {
    Workspace& ws = *ws_;
    ByteBuffer& carry = ws.carry;
    const bool chunked = ws.head.bodyKind == BodyKind::chunked;
    for (;;) {
        if (chunked) {
            if (ws.decoder.done() || ws.decoder.failed() ||
                ws.decoder.decodedBytes() > static_cast<std::uint64_t>(kMaxDrainedBodyBytes)) {
                break;
            }
        } else if (ws.bodyLeft <= 0) {
            break;
        }
        carry.clear();
        std::size_t got = 0;
        Read read = readInto(carry.end(), carry.room(), got);
        if (read == Read::wouldBlock) return false;
        if (read != Read::bytes) {
            if (!chunked) keepOpen_ = false;
            if (chunked) break;
            serveRequest();
            return state_ != State::closed;
        }
        carry.commit(got);
        if (chunked) {
            carry.discardFront(ws.decoder.consume(carry.data(), carry.size()));
        } else {
            std::int64_t used = std::min<std::int64_t>(ws.bodyLeft, static_cast<std::int64_t>(carry.size()));
            ws.bodyLeft -= used;
            carry.discardFront(static_cast<std::size_t>(used));
        }
    }
    if (chunked && !ws.decoder.done()) keepOpen_ = false;
    serveRequest();
    return state_ != State::closed;
}

void Connection::serveRequest() {
    Workspace& ws = *ws_;
    Request& request = ws.request;
    ws.out.clear();
    ResponseWriter writer(request, ws.out, ws.bodyBuffer);
    if (ws.head.lengthAndChunked) keepOpen_ = false;
    if (!keepOpen_) writer.forceClose();

    std::string fault;
    beginServing(readStamp_);
    try {
        dispatchRequest(routes_, writer, request);
        writer.finish();
    } catch (const std::exception& error) {
        fault = error.what();
        if (fault.empty()) fault = "fault";
    } catch (...) {
        fault = "unknown fault";
    }
    endServing();
    if (!fault.empty()) {
        // Only this connection ends; what was already handed to the output goes out first.
        logLine("http: panic serving " + remoteAddressText(fd_) + ": " + fault + "\n" + callTrace());
        body_.reset();
        hadBody_ = false;
        startWrite(Then::lingerNow);
        return;
    }
    body_ = writer.takeBodySource();
    hadBody_ = body_ != nullptr;
    contentLength_ = writer.contentLength();
    closeAfter_ = writer.closeAfter();
    startWrite(Then::nextRequest);
}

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

// Bytes the client sent past this request, or bytes waiting in the socket, mean it may go on
// sending; closing then would answer its next bytes with a reset that can eat the response.
// When the last read took everything the socket held, nothing is asked of the socket.
bool Connection::clientMayStillSend() {
    if (ws_->carry.size() > 0 || ws_->in.size() > ws_->nextRequestOffset) return true;
    if (drained_) return false;
    char probe = 0;
    return ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// Stop sending, let the client read what was sent, drop what it still sends for a short while,
// then close, so that unread input does not turn the close into a reset that eats the answer.
void Connection::startLinger(std::chrono::milliseconds wait) {
    ::shutdown(fd_, SHUT_WR);
    releaseWorkspace();
    state_ = State::linger;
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
    if (state_ == State::linger) closeNow();
}

void Connection::closeNow() {
    releaseWorkspace();
    // Closing takes the socket out of the thread's epoll set; no removal is asked for first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    state_ = State::closed;
}

}  // namespace defview

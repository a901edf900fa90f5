#include "core/connection.hpp"

#include <execinfo.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/log.hpp"
#include "core/byte_buffer.hpp"
#include "core/chunked_decoder.hpp"
#include "core/dispatch.hpp"
#include "core/endpoint_text.hpp"
#include "core/request_parser.hpp"
#include "core/response_writer.hpp"

namespace defview {

namespace {

using asio::ip::tcp;
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::size_t kInputBufferSize = 4096;
constexpr std::size_t kOutputBufferSize = 4096;
// What is left of a request body is read and dropped up to this many bytes; past it, close.
constexpr std::int64_t kMaxDrainedBodyBytes = 262144;
// File pieces up to this size are read into the output and go out with the head in one send.
constexpr std::int64_t kInlineFileBytes = 32 * 1024;
constexpr std::size_t kMaxPanicTraceBytes = 65536;
constexpr auto kLingerBeforeClose = std::chrono::milliseconds(500);
constexpr std::size_t kMaxPooledWorkspaces = 256;

// The per-request working memory. An idle connection gives its workspace back to a per-thread
// pool and takes one again when bytes arrive, so thousands of idle connections stay cheap.
struct Workspace {
    ByteBuffer in{kInputBufferSize};
    ByteBuffer carry{0};  // bytes of the next request read while dropping a body; sized on first use
    std::string out;
    std::string bodyBuffer;
    Request request;
    RequestHeadParser parser;

    Workspace() {
        out.reserve(kOutputBufferSize);
        bodyBuffer.reserve(ResponseWriter::kBodyBufferSize);
    }
};

thread_local std::vector<std::unique_ptr<Workspace>> workspacePool;

// Up to this many connections per thread wait for their next request with a read straight into
// their workspace, which costs the reactor nothing extra; the others give the workspace back and
// wait for readiness alone, which the reactor pays for with one more system call per request.
constexpr std::size_t kMaxWarmWaitersPerThread = 64;
thread_local std::size_t warmWaiters = 0;

std::unique_ptr<Workspace> takeWorkspace() {
    if (workspacePool.empty()) return std::make_unique<Workspace>();
    std::unique_ptr<Workspace> workspace = std::move(workspacePool.back());
    workspacePool.pop_back();
    return workspace;
}

void giveBackWorkspace(std::unique_ptr<Workspace> workspace) {
    if (!workspace || workspacePool.size() >= kMaxPooledWorkspaces) return;
    workspace->in.clear();
    workspace->in.shrinkTo(kInputBufferSize);
    workspace->carry.clear();
    workspace->out.clear();
    if (workspace->out.capacity() > 16 * kOutputBufferSize) {
        std::string().swap(workspace->out);
        workspace->out.reserve(kOutputBufferSize);
    }
    workspace->request.path.clear();
    workspace->request.fields.clear();
    workspacePool.push_back(std::move(workspace));
}

std::string remoteAddressText(const tcp::socket& socket) {
    std::error_code error;
    tcp::endpoint peer = socket.remote_endpoint(error);
    return error ? "unknown" : endpointText(peer);
}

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

// Stop sending, let the client read what was sent, drop what it still sends for a short while,
// then close, so that unread input does not turn the close into a reset that eats the answer.
asio::awaitable<void> lingeringClose(tcp::socket& socket, std::chrono::milliseconds wait) {
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    asio::steady_timer timer(socket.get_executor());
    timer.expires_after(wait);
    // The timer's handler may already be queued when the reads end (the client closed just as
    // the wait ran out); it then runs after this frame and the socket are gone, so it shares
    // only this state with them. Both run on the connection's one thread.
    struct Linger {
        bool timedOut = false;
        bool over = false;
    };
    auto state = std::make_shared<Linger>();
    timer.async_wait([state, &socket](std::error_code error) {
        if (error || state->over) return;
        state->timedOut = true;
        std::error_code cancelError;
        socket.cancel(cancelError);
    });
    char scratch[1024];
    for (;;) {
        auto [error, n] = co_await socket.async_read_some(asio::buffer(scratch), kNoThrow);
        if (error || state->timedOut) break;
        (void)n;
    }
    state->over = true;
    timer.cancel();
    socket.close(ignored);
}

// Sends what the non-blocking socket takes right now; returns how many bytes went. An answer that
// fits the socket's buffer, the usual case, goes out without an asynchronous operation.
// `flags` may add MSG_MORE when more bytes follow at once (a file region after its head).
std::size_t sendNow(tcp::socket& socket, std::string_view bytes, int flags = 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(socket.native_handle(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // would block, or failed: the asynchronous write takes over and reports it
        }
    }
    return sent;
}

asio::awaitable<bool> writeAll(tcp::socket& socket, std::string_view bytes) {
    if (bytes.empty()) co_return true;
    auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), kNoThrow);
    (void)n;
    co_return !error;
}

// Sends a file region with sendfile on the non-blocking socket. Returns the bytes sent.
asio::awaitable<std::int64_t> sendFileRegion(tcp::socket& socket, int fd, std::int64_t offset, std::int64_t length) {
    constexpr std::int64_t kMaxPerCall = 1 << 30;
    off_t position = static_cast<off_t>(offset);
    std::int64_t sent = 0;
    while (sent < length) {
        const auto count = static_cast<std::size_t>(std::min(length - sent, kMaxPerCall));
        ssize_t n = ::sendfile(socket.native_handle(), fd, &position, count);
        if (n > 0) {
            sent += n;
        } else if (n == 0) {
            break;  // the file is shorter than its size said
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            auto [error] = co_await socket.async_wait(tcp::socket::wait_write, kNoThrow);
            if (error) break;
        } else if (errno != EINTR) {
            break;
        }
    }
    co_return sent;
}

// Reads into `buffer` until at least one byte arrives. Returns false on end of stream or failure.
asio::awaitable<bool> readSome(tcp::socket& socket, ByteBuffer& buffer, bool& eof) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer.end(), buffer.room()), kNoThrow);
    if (error) {
        if (error == asio::error::eof) eof = true;
        co_return false;
    }
    buffer.commit(n);
    co_return true;
}

class Connection {
public:
    Connection(tcp::socket socket, const RouteTable& routes)
        : socket_(std::move(socket)), routes_(routes), remoteAddress_(remoteAddressText(socket_)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { giveBackWorkspace(std::move(ws_)); }

    // Reads, answers and finishes one request. False when the connection is done.
    asio::awaitable<bool> serveOne();

    // Whether bytes of the next request are already buffered.
    bool hasInput() const { return ws_ && ws_->in.size() > 0; }
    // An idle connection waits without a workspace and takes one again when bytes arrive.
    void releaseWorkspace() { giveBackWorkspace(std::move(ws_)); }
    void acquireWorkspace() {
        if (!ws_) ws_ = takeWorkspace();
    }
    // Reads the next request's first bytes into the workspace. False on end of stream or failure.
    asio::awaitable<bool> readInput() {
        acquireWorkspace();
        bool eof = false;
        co_return co_await readSome(socket_, ws_->in, eof);
    }
    tcp::socket& socket() { return socket_; }

private:
    enum class HeadOutcome { request, closeQuietly, answered };

    asio::awaitable<HeadOutcome> readHead(ParsedHead& head);
    asio::awaitable<bool> dropBody(const ParsedHead& head, bool& keepOpen);
    asio::awaitable<bool> sendResponse(ResponseWriter& writer, std::unique_ptr<BodySource> body,
                                       std::size_t alreadySent);
    bool headComplete(ParsedHead& head);
    asio::awaitable<bool> skipStrayLineEnds();
    asio::awaitable<void> closeAfterResponse();
    bool clientMayStillSend();

    tcp::socket socket_;
    const RouteTable& routes_;
    std::string remoteAddress_;
    std::unique_ptr<Workspace> ws_;
    std::size_t nextRequestOffset_ = 0;  // where the next request starts in ws_->in
    bool afterPost_ = false;
};


// Bytes the client sent past this request, or bytes waiting in the socket, mean it may go on
// sending; closing then would answer its next bytes with a reset that can eat the response.
bool Connection::clientMayStillSend() {
    if (ws_->carry.size() > 0 || ws_->in.size() > nextRequestOffset_) return true;
    char probe = 0;
    ssize_t n = ::recv(socket_.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0;
}

// A client that has nothing more on the way is closed at once; only one that may still be sending
// gets the lingering close, which costs a shutdown, a timer and a wait for its end of stream.
asio::awaitable<void> Connection::closeAfterResponse() {
    if (clientMayStillSend()) {
        co_await lingeringClose(socket_, kLingerBeforeClose);
        co_return;
    }
    std::error_code ignored;
    socket_.close(ignored);
}

asio::awaitable<bool> Connection::skipStrayLineEnds() {
    constexpr std::size_t kMaxStrayBytes = 4;
    ByteBuffer& in = ws_->in;
    bool eof = false;
    while (in.size() < kMaxStrayBytes && !eof) {
        std::size_t leading = 0;
        while (leading < in.size() && (in.data()[leading] == '\r' || in.data()[leading] == '\n')) ++leading;
        if (leading < in.size()) break;  // a request byte is already here
        if (!co_await readSome(socket_, in, eof) && !eof) co_return false;
    }
    std::size_t leading = 0;
    while (leading < in.size() && leading < kMaxStrayBytes && (in.data()[leading] == '\r' || in.data()[leading] == '\n')) {
        ++leading;
    }
    in.discardFront(leading);
    co_return true;
}

// Whether the buffered bytes already hold a whole, well-formed head; anything else (more bytes
// needed, an error to answer) is left to readHead, which parses again from the start.
bool Connection::headComplete(ParsedHead& head) {
    if (ws_->in.size() == 0) return false;
    RequestHeadParser& parser = ws_->parser;
    parser.reset();
    return parser.feed(ws_->in.data(), ws_->in.size(), false, ws_->request, head) == ParseState::complete;
}

asio::awaitable<Connection::HeadOutcome> Connection::readHead(ParsedHead& head) {
    RequestHeadParser& parser = ws_->parser;
    ByteBuffer& in = ws_->in;
    parser.reset();
    bool eof = false;
    for (;;) {
        if (in.size() > 0 || eof) {
            ParseState state = parser.feed(in.data(), in.size(), eof, ws_->request, head);
            if (state == ParseState::complete) co_return HeadOutcome::request;
            if (state == ParseState::error) {
                HeadError error = parser.error();
                if (error == HeadError::connectionClosed) co_return HeadOutcome::closeQuietly;
                co_await writeAll(socket_, fixedAnswer(error));
                co_await lingeringClose(socket_, kLingerBeforeClose);
                co_return HeadOutcome::answered;
            }
            if (eof) co_return HeadOutcome::closeQuietly;
        }
        if (in.room() == 0) in.reserve(std::min(in.capacity() * 2, kMaxHeadBytes));
        if (in.room() == 0) {
            // The parser asks for more than the head may hold; it reports the limit itself.
            eof = true;
            continue;
        }
        bool ok = co_await readSome(socket_, in, eof);
        if (!ok && !eof) co_return HeadOutcome::closeQuietly;
    }
}

// Reads and drops what the handler left of the request body, before the handler runs, so that the
// views of the head stay valid. Bytes of the next request read on the way are kept in `carry`.
asio::awaitable<bool> Connection::dropBody(const ParsedHead& head, bool& keepOpen) {
    ByteBuffer& in = ws_->in;
    ByteBuffer& carry = ws_->carry;
    carry.clear();
    std::size_t available = in.size() - head.headSize;
    nextRequestOffset_ = in.size();

    if (head.bodyKind == BodyKind::length) {
        std::int64_t remaining = head.contentLength;
        if (static_cast<std::int64_t>(available) >= remaining) {
            nextRequestOffset_ = head.headSize + static_cast<std::size_t>(remaining);
            co_return true;
        }
        remaining -= static_cast<std::int64_t>(available);
        if (head.contentLength >= kMaxDrainedBodyBytes) {
            keepOpen = false;
            co_return true;
        }
        carry.reserve(kInputBufferSize);
        while (remaining > 0) {
            carry.clear();
            bool eof = false;
            if (!co_await readSome(socket_, carry, eof)) {
                keepOpen = false;
                co_return true;
            }
            std::int64_t used = std::min<std::int64_t>(remaining, static_cast<std::int64_t>(carry.size()));
            remaining -= used;
            carry.discardFront(static_cast<std::size_t>(used));
        }
        co_return true;
    }

    if (head.bodyKind == BodyKind::chunked) {
        ChunkedDecoder decoder;
        std::size_t used = decoder.consume(in.data() + head.headSize, available);
        nextRequestOffset_ = head.headSize + used;
        carry.reserve(kInputBufferSize);
        while (!decoder.done() && !decoder.failed()) {
            if (decoder.decodedBytes() > static_cast<std::uint64_t>(kMaxDrainedBodyBytes)) break;
            carry.clear();
            bool eof = false;
            if (!co_await readSome(socket_, carry, eof)) break;
            std::size_t consumed = decoder.consume(carry.data(), carry.size());
            carry.discardFront(consumed);
        }
        if (!decoder.done()) keepOpen = false;
        co_return true;
    }
    nextRequestOffset_ = head.headSize;
    co_return true;
}

asio::awaitable<bool> Connection::sendResponse(ResponseWriter& writer, std::unique_ptr<BodySource> body,
                                              std::size_t alreadySent) {
    std::string& out = ws_->out;
    if (!body) co_return co_await writeAll(socket_, std::string_view(out).substr(alreadySent));

    std::int64_t sent = 0;
    BodyPiece piece;
    while (body->next(piece)) {
        if (piece.fd < 0) {
            out.append(piece.bytes);
            sent += static_cast<std::int64_t>(piece.bytes.size());
            if (out.size() >= kOutputBufferSize) {
                if (!co_await writeAll(socket_, out)) co_return false;
                out.clear();
            }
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
            sent += got;
            if (got < piece.length) break;
            continue;
        }
        // The head goes with MSG_MORE, so the kernel sends it in one segment with the file's first
        // bytes instead of a small segment of its own.
        const std::size_t now = sendNow(socket_, out, MSG_MORE);
        if (now < out.size()) {
            const bool written = co_await writeAll(socket_, std::string_view(out).substr(now));
            if (!written) co_return false;
        }
        out.clear();
        std::int64_t n = co_await sendFileRegion(socket_, piece.fd, piece.offset, piece.length);
        sent += n;
        if (n < piece.length) break;
    }
    const std::size_t now = sendNow(socket_, out);
    if (now < out.size()) {
        const bool written = co_await writeAll(socket_, std::string_view(out).substr(now));
        if (!written) co_return false;
    }
    // A body cut short leaves the client waiting for bytes that never come: close.
    co_return sent == writer.contentLength();
}

asio::awaitable<bool> Connection::serveOne() {
    if (afterPost_) {
        // Old clients send a stray CRLF after a POST body; forgive up to four such bytes.
        if (!co_await skipStrayLineEnds()) co_return false;
    }
    ParsedHead head;
    // A head that arrived whole in the last read is parsed here, without readHead's frame.
    HeadOutcome outcome = HeadOutcome::request;
    if (!headComplete(head)) outcome = co_await readHead(head);
    if (outcome != HeadOutcome::request) co_return false;

    Request& request = ws_->request;
    request.remoteAddress = remoteAddress_;
    afterPost_ = request.method == "POST";
    ws_->out.clear();
    ResponseWriter writer(request, ws_->out, ws_->bodyBuffer);

    bool keepOpen = true;
    if (head.expectOther) {
        writer.header().set("Connection", "close");
        writer.setStatus(417);
        writer.finish();
        co_await sendResponse(writer, writer.takeBodySource(), 0);
        co_await lingeringClose(socket_, kLingerBeforeClose);
        co_return false;
    }
    const bool hasBody = head.bodyKind == BodyKind::chunked ||
                         (head.bodyKind == BodyKind::length && head.contentLength > 0);
    if (hasBody && head.expectContinue && request.atLeast11()) {
        // No handler reads the body, so no interim 100 is sent and the body stays unread.
        keepOpen = false;
        nextRequestOffset_ = ws_->in.size();
    } else {
        if (head.bodyKind == BodyKind::none) {
            nextRequestOffset_ = head.headSize;
        } else {
            co_await dropBody(head, keepOpen);
        }
    }
    if (head.lengthAndChunked) keepOpen = false;
    if (!keepOpen) writer.forceClose();

    std::string fault;
    try {
        dispatchRequest(routes_, writer, request);
        writer.finish();
    } catch (const std::exception& error) {
        fault = error.what();
        if (fault.empty()) fault = "fault";
    } catch (...) {
        fault = "unknown fault";
    }
    if (!fault.empty()) {
        // Only this connection ends; what was already handed to the output goes out first.
        logLine("http: panic serving " + remoteAddress_ + ": " + fault + "\n" + callTrace());
        co_await writeAll(socket_, ws_->out);
        co_await lingeringClose(socket_, std::chrono::milliseconds(0));
        co_return false;
    }

    // An answer held whole in the output usually leaves in one send, without a coroutine frame.
    bool complete = false;
    std::unique_ptr<BodySource> body = writer.takeBodySource();
    const std::size_t sent = body ? 0 : sendNow(socket_, ws_->out);
    if (!body && sent == ws_->out.size()) {
        complete = true;
    } else {
        complete = co_await sendResponse(writer, std::move(body), sent);
    }
    if (!complete || writer.closeAfter()) {
        // A body left unread may still be on its way even when none of it has arrived yet.
        if (!keepOpen) {
            co_await lingeringClose(socket_, kLingerBeforeClose);
        } else {
            co_await closeAfterResponse();
        }
        co_return false;
    }

    // Keep what belongs to the next request and release the head.
    ByteBuffer& in = ws_->in;
    if (ws_->carry.size() > 0) {
        in.clear();
        in.append(ws_->carry.data(), ws_->carry.size());
        ws_->carry.clear();
    } else {
        in.discardFront(nextRequestOffset_);
    }
    in.shrinkTo(kInputBufferSize);
    ws_->out.clear();
    if (ws_->out.capacity() > 16 * kOutputBufferSize) {
        std::string().swap(ws_->out);
        ws_->out.reserve(kOutputBufferSize);
    }
    co_return true;
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, const RouteTable& routes) {
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    socket.non_blocking(true, ignored);
    Connection connection(std::move(socket), routes);
    // This frame and its wait are all that an idle connection holds; the state of one request
    // lives in the frame of serveOne() while that request is served.
    for (;;) {
        if (!connection.hasInput()) {
            bool input = false;
            if (warmWaiters < kMaxWarmWaitersPerThread) {
                ++warmWaiters;
                input = co_await connection.readInput();
                --warmWaiters;
            } else {
                // Waiting here, in this frame, adds nothing to what the idle connection holds.
                connection.releaseWorkspace();
                auto [error] = co_await connection.socket().async_wait(tcp::socket::wait_read, kNoThrow);
                connection.acquireWorkspace();
                input = !error;
            }
            if (!input) break;
        }
        const bool more = co_await connection.serveOne();
        if (!more) break;
    }
}

}  // namespace defview

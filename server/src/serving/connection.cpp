// A connection's life and its request loop: stray bytes, the head, the answer to each request.

#include "serving/connection.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "http/byte_buffer.hpp"
#include "http/connection_limits.hpp"
#include "http/request_parser.hpp"
#include "http/response_writer.hpp"
#include "routing/dispatch.hpp"
#include "routing/fixed_answers.hpp"
#include "serving/call_trace.hpp"
#include "serving/serving_thread.hpp"
#include "serving/workspace.hpp"

namespace defview {

Connection::Connection(int fd, std::size_t slot, std::string peer, const RouteTable& routes, ConnectionHost& host,
                       ServingThread& thread)
    : fd_(fd), slot_(slot), peer_(std::move(peer)), routes_(routes), host_(host), thread_(thread) {
    // Before its first request it is idle like one between requests.
    thread_.idle.append(*this, thread_.passBegan);
}

Connection::~Connection() {
    if (state_ == State::idle) thread_.idle.remove(*this);
    releaseWorkspace();
    if (fd_ >= 0) ::close(fd_);
}

void Connection::enterIdle() {
    headStarted_ = false;
    releaseWorkspace();
    state_ = State::idle;
    thread_.idle.append(*this, thread_.passBegan);
}

void Connection::leaveIdle() {
    thread_.idle.remove(*this);
    ws_ = thread_.workspaces.take();
    state_ = State::head;
}

void Connection::releaseWorkspace() {
    if (ws_) thread_.workspaces.giveBack(std::move(ws_));
}

void Connection::onEvents(std::uint32_t events) {
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) canRead_ = true;
    if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) peerDone_ = true;
    if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) canWrite_ = true;
}

void Connection::advance() {
    for (;;) {
        bool more = false;
        switch (state_) {
            case State::idle: more = stepIdle(); break;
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

bool Connection::stepIdle() {
    if (!canRead_) return false;
    leaveIdle();
    return true;
}

// Old clients send a stray CRLF after a POST body; up to kMaxStrayBytes such bytes are forgiven.
bool Connection::stepStray() {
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
                policy_.beginRequest();
                refuseWithFixedAnswer(parser.error());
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
        // Nothing more now: with no byte of the next request, it waits without a buffer.
        if (in.size() == 0) enterIdle();
        return false;
    }
}

void Connection::onHead() {
    Workspace& ws = *ws_;
    const ParsedHead& head = ws.head;
    policy_.beginRequest();
    ws.answer.text().clear();
    if (head.expectOther) {
        refuseHead();
        return;
    }
    const bool hasBody =
        head.bodyKind == BodyKind::chunked || (head.bodyKind == BodyKind::length && head.contentLength > 0);
    const std::size_t available = ws.in.size() - head.headSize;
    if (hasBody && head.expectContinue && ws.request.atLeast11()) {
        // No handler reads the body, so no interim 100 is sent and the body stays unread.
        ws.drain.clear();
        policy_.nextRequestUnknown();
        ws.nextRequestOffset = ws.in.size();
    } else {
        // What is left of the body is dropped before the handler runs, so that the views of the
        // head stay valid; bytes of the next request read on the way are kept by the drain.
        const std::size_t used = ws.drain.begin(head.bodyKind, head.contentLength, ws.in.data() + head.headSize, available);
        ws.nextRequestOffset = head.headSize + used;
        if (ws.drain.wantsMore()) {
            state_ = State::drain;
            return;
        }
        if (ws.drain.broken()) {
            refuseWithFixedAnswer(HeadError::badRequest);
            return;
        }
        if (!ws.drain.complete()) policy_.nextRequestUnknown();
    }
    serveRequest();
}

// A request refused before its handler runs: the fixed bytes of the refusal, then the close.
void Connection::refuseWithFixedAnswer(HeadError error) {
    policy_.refusedHead();
    ws_->answer.text().assign(fixedAnswer(error));
    startWrite(nullptr, -1);
}

// An expectation this server cannot meet: refused before any of the body is read.
void Connection::refuseHead() {
    Workspace& ws = *ws_;
    policy_.refusedHead();
    ws.request.date = thread_.date.now();
    ResponseWriter writer(ws.request, ws.answer.text(), ws.bodyBuffer, ws.headers);
    sendExpectationFailed(writer);
    writer.finish();
    startWrite(writer.takeBodySource(), writer.contentLength());
}

// The answer an earlier request of the pass with the same head got, when this one may share it.
bool Connection::answerFromMemo(std::string_view head) {
    Workspace& ws = *ws_;
    AnswerMemo::Replay replay;
    if (!thread_.answers.find(thread_.context.passCache, readStamp_, head, ws.request.date->view(), replay)) {
        return false;
    }
    ws.answer.text().append(replay.bytes);
    if (replay.closeAfter) policy_.answerIsLast();
    if (replay.region.file) {
        const FileRegion& region = replay.region;
        startWrite(std::make_unique<FileRegionSource>(region.file, region.offset, region.length), region.length);
    } else {
        startWrite(nullptr, -1);
    }
    return true;
}

void Connection::serveRequest() {
    Workspace& ws = *ws_;
    Request& request = ws.request;
    ws.answer.text().clear();
    ResponseWriter writer(request, ws.answer.text(), ws.bodyBuffer, ws.headers);
    if (ws.head.lengthAndChunked || ws.head.encodingBefore11) policy_.nextRequestUnknown();
    if (policy_.closeAsked()) writer.forceClose();

    request.remoteAddress = peer_;
    request.serving = &thread_.context;
    request.readStamp = readStamp_;
    request.date = thread_.date.now();
    // An answer that depends on nothing but its head may be kept for the requests after it.
    const bool headAlone = ws.head.bodyKind == BodyKind::none && !policy_.closeAsked();
    const std::string_view head(ws.in.data(), ws.head.headSize);
    if (headAlone && answerFromMemo(head)) return;
    thread_.context.passCache.beginRequest();
    const std::uint64_t linesBefore = logLinesWritten();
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
        logLine("http: panic serving " + peer_ + ": " + fault + "\n" + callTrace());
        policy_.handlerFailed();
        startWrite(nullptr, -1);
        return;
    }
    if (writer.closeAfter()) policy_.answerIsLast();
    std::unique_ptr<BodySource> source = writer.takeBodySource();
    // Kept, an answer is its bytes and at most one region of a file.
    const FileRegion region = source ? source->region() : FileRegion{};
    if (headAlone && (!source || region.file) && logLinesWritten() == linesBefore) {
        thread_.answers.keep(thread_.context.passCache, readStamp_, head, request.date->view(), ws.answer.text(),
                              writer.closeAfter(), region);
    }
    startWrite(std::move(source), writer.contentLength());
}

}  // namespace defview

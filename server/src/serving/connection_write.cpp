// Socket output of a connection: the answer, and what follows it.

#include <chrono>
#include <utility>

#include "http/byte_buffer.hpp"
#include "http/connection_limits.hpp"
#include "serving/connection.hpp"
#include "serving/outgoing_answer.hpp"
#include "serving/serving_thread.hpp"
#include "serving/workspace.hpp"

namespace defview {

void Connection::startWrite(std::unique_ptr<BodySource> body, std::int64_t length) {
    ws_->answer.begin(std::move(body), length, thread_.context.passCache, ws_->request.readStamp);
    state_ = State::write;
}

// Most answers fit the socket's buffer, so it is watched for room only from the first time one
// does not. False when it cannot be watched.
bool Connection::watchWritable() {
    canWrite_ = false;
    if (watchingWritable_) return true;
    watchingWritable_ = true;
    return host_.watchWritable(*this);
}

bool Connection::stepWrite() {
    if (!canWrite_) return false;
    OutgoingAnswer& answer = ws_->answer;
    if (answer.sendTo(fd_, policy_.answerEndsConnection()) == SendProgress::blocked) {
        if (watchWritable()) return false;
        answer.abandon();  // a socket that is not watched never takes the rest
    }
    afterWrite();
    return state_ != State::closed && state_ != State::linger;
}

void Connection::afterWrite() {
    switch (policy_.afterAnswer(ws_->answer.wentOutWhole())) {
        case AfterAnswer::nextRequest: keepNextRequest(); return;
        case AfterAnswer::closeWhenQuiet:
            if (clientMayStillSend()) {
                startLinger(kLingerBeforeClose);
            } else {
                closeNow();
            }
            return;
        case AfterAnswer::linger: startLinger(kLingerBeforeClose); return;
        case AfterAnswer::lingerNow: startLinger(std::chrono::milliseconds(0)); return;
    }
}

// Keeps what belongs to the next request and lets go of the head.
void Connection::keepNextRequest() {
    Workspace& ws = *ws_;
    // Old clients follow a POST body with a stray line end.
    const bool afterPost = ws.request.method == "POST";
    ByteBuffer& in = ws.in;
    ByteBuffer& carry = ws.drain.leftover();
    if (carry.size() > 0) {
        in.clear();
        in.append(carry.data(), carry.size());
    } else {
        in.discardFront(ws.nextRequestOffset);
    }
    ws.endRequest();
    state_ = afterPost ? State::stray : State::head;
}

}  // namespace defview

// Dropping what is left of a request body before its answer.

#include "http/body_drain.hpp"
#include "http/byte_buffer.hpp"
#include "serving/connection.hpp"
#include "serving/workspace.hpp"

namespace defview {

bool Connection::stepDrain() {
    BodyDrain& drain = ws_->drain;
    while (drain.wantsMore()) {
        ByteBuffer& buffer = drain.readBuffer();
        std::size_t got = 0;
        Read read = readInto(buffer.end(), buffer.room(), got);
        if (read == Read::wouldBlock) return false;
        if (read != Read::bytes) {
            drain.cut();
            break;
        }
        drain.took(got);
    }
    if (drain.broken()) {
        // The body broke its framing: where it ends is in doubt, so no answer is made for it.
        refuseWithFixedAnswer(HeadError::badRequest);
        return true;
    }
    if (!drain.complete()) policy_.nextRequestUnknown();
    serveRequest();
    return state_ != State::closed;
}

}  // namespace defview

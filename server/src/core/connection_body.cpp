// Dropping what is left of a request body before its answer.

#include <algorithm>
#include <cstdint>

#include "core/byte_buffer.hpp"
#include "core/chunked_decoder.hpp"
#include "core/connection.hpp"
#include "core/connection_limits.hpp"
#include "core/workspace.hpp"

namespace defview {

// Reads and drops the rest of the body, then lets serveRequest() answer. Progress lives in
// ws.bodyLeft or the decoder, so after a false for an empty socket the next call resumes there.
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
            // With 100 bytes left and 130 read, 100 are dropped and 30 stay in carry, which
            // afterWrite() moves to the input as the next request's start.
            carry.discardFront(static_cast<std::size_t>(used));
        }
    }
    // A chunked body that failed, ended early or passed the limit has no known end, so no next
    // request can be found.
    if (chunked && !ws.decoder.done()) keepOpen_ = false;
    serveRequest();
    return state_ != State::closed;
}

}  // namespace defview

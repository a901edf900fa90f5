#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/body_source.hpp"
#include "reads/pass_cache.hpp"

namespace defview {

enum class SendProgress : std::uint8_t {
    finished,  // all of it went out, or sending stopped for good (see wentOutWhole)
    blocked,   // the socket takes no more now: call again once it has room
};

// The answer a connection is sending: its text (the head and any body written in memory), then
// the pieces of its streamed body source. Small file pieces are read into the text and leave
// with the head in one send; larger file regions go with sendfile, the head first with MSG_MORE
// so that both leave in one segment. It knows how far it got in the text and in the file region,
// and whether the body went out as long as it was announced.
class OutgoingAnswer {
public:
    OutgoingAnswer();

    // Where the writer puts the head and in-memory body, before begin().
    std::string& text() { return text_; }

    // Starts sending the text, then `body` when given, which is to give `length` bytes.
    void begin(std::unique_ptr<BodySource> body, std::int64_t length);
    // The same, for a request read at `readAt`: small pieces of the pass's kept opens come from
    // `cache` (read once per pass there) instead of a read each.
    void begin(std::unique_ptr<BodySource> body, std::int64_t length, PassCache& cache, std::uint64_t readAt);
    // Sends as much as the socket takes. `closeFollows`: the connection is shut or closed right
    // after the answer went out, so its last bytes are held for the end of stream to go with
    // them in one segment.
    SendProgress sendTo(int socket, bool closeFollows = false);
    // Sending stops here: the rest is never sent.
    void abandon();
    // After sending finished: no send failed and a streamed body gave all its announced bytes.
    bool wentOutWhole() const;

    // Done with: lets go of the body source, and of the text's room when one large answer grew it.
    void clear();

private:
    bool interruptedOnly(ssize_t sent);
    bool sendText(int socket, int flags);
    bool sendFileRegion(int socket);
    void takeNextPiece();
    bool bodyLeft() const { return body_ != nullptr; }

    std::string text_;
    std::size_t textSent_ = 0;
    std::unique_ptr<BodySource> body_;
    PassCache* cache_ = nullptr;
    std::uint64_t readAt_ = 0;
    bool streamed_ = false;  // a body source was given: its length counts
    bool blocked_ = false;   // of the last send
    bool failed_ = false;
    std::int64_t length_ = -1;
    std::int64_t bodySent_ = 0;  // body bytes taken from the source so far
    // The file region being sent with sendfile, when fileFd_ >= 0.
    int fileFd_ = -1;
    off_t fileOffset_ = 0;
    std::int64_t fileLeft_ = 0;
    std::int64_t callBytes_ = 0;  // asked of each sendfile call in this region; 0 until known
};

}  // namespace defview

#pragma once

#include <cstddef>
#include <cstdint>

#include "http/byte_buffer.hpp"
#include "http/chunked_decoder.hpp"
#include "http/request_parser.hpp"

namespace defview {

// What is left of a request body, read and dropped before the answer so that the next request
// can be found behind it. No handler reads a body. It ends in one of three ways: complete (every
// byte of the body was taken; bytes read past its end wait in leftover() and begin the next
// request), given up (the body is longer than kMaxDrainedBodyBytes, or the stream ended first)
// or broken (a chunked body that breaks its grammar), after both of which the next request
// cannot be found.
class BodyDrain {
public:
    // Starts on the body of a request whose head was just read, with the `count` bytes that
    // followed the head in the same reads. Returns how many of them belong to the body.
    std::size_t begin(BodyKind kind, std::int64_t length, const char* bytes, std::size_t count);

    // Whether more of the body is to be read from the socket.
    bool wantsMore() const { return state_ == State::reading; }
    bool complete() const { return state_ == State::complete; }
    // The request is malformed: it is refused rather than answered.
    bool broken() const { return state_ == State::broken; }

    // The buffer the next read of the socket goes into (at end(), up to room()), emptied first.
    ByteBuffer& readBuffer();
    // The read put `got` bytes there: the body's are dropped, the rest kept.
    void took(std::size_t got);
    // The stream ended or failed before the body did.
    void cut();

    // Bytes of the next request read while dropping the body; none unless complete.
    ByteBuffer& leftover() { return carry_; }
    // Forgets the body and the bytes kept.
    void clear();

private:
    enum class State : std::uint8_t { complete, reading, givenUp, broken };

    void settleChunked();

    State state_ = State::complete;
    bool chunked_ = false;
    std::int64_t left_ = 0;  // of a body with a length
    ChunkedDecoder decoder_;
    ByteBuffer carry_{0};  // sized on first use
};

}  // namespace defview

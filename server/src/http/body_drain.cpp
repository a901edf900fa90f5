/*
 * Reads past a request body so that the next request can be found behind it. begin() settles what
 * arrived with the head; while wantsMore() holds, the caller reads into readBuffer() and reports
 * the count to took(), or calls cut() when the stream stops. carry_ serves as both read buffer and
 * store for leftover bytes, so readBuffer() discards what it held.
 */
#include "http/body_drain.hpp"

#include <algorithm>

#include "http/connection_limits.hpp"

namespace defview {

std::size_t BodyDrain::begin(BodyKind kind, std::int64_t length, const char* bytes, std::size_t count) {
    carry_.clear();
    chunked_ = kind == BodyKind::chunked;
    if (kind == BodyKind::none) {
        state_ = State::complete;
        return 0;
    }
    if (chunked_) {
        decoder_.reset();
        const std::size_t used = decoder_.consume(bytes, count);
        settleChunked();
        return used;
    }
    // Checked before the limit, so a body that is already here in full is complete whatever its
    // length.
    if (static_cast<std::int64_t>(count) >= length) {
        state_ = State::complete;
        return static_cast<std::size_t>(length);
    }
    // A long body is not read at all: the connection closes after the answer.
    state_ = length >= kMaxDrainedBodyBytes ? State::givenUp : State::reading;
    left_ = length - static_cast<std::int64_t>(count);
    return count;
}

ByteBuffer& BodyDrain::readBuffer() {
    carry_.clear();
    carry_.reserve(kInputBufferSize);
    return carry_;
}

void BodyDrain::took(std::size_t got) {
    carry_.commit(got);
    if (chunked_) {
        carry_.discardFront(decoder_.consume(carry_.data(), carry_.size()));
        settleChunked();
        // Past a body given up on, no byte is known to begin a request.
        if (state_ == State::givenUp || state_ == State::broken) carry_.clear();
        return;
    }
    // With 10 bytes left and 25 read, 10 are dropped and 15 stay as the start of the next request.
    const std::int64_t used = std::min<std::int64_t>(left_, static_cast<std::int64_t>(carry_.size()));
    left_ -= used;
    carry_.discardFront(static_cast<std::size_t>(used));
    if (left_ <= 0) state_ = State::complete;
}

void BodyDrain::cut() {
    // A body that already ended keeps its state.
    if (state_ == State::reading) state_ = State::givenUp;
}

void BodyDrain::clear() {
    carry_.clear();
    state_ = State::complete;
}

void BodyDrain::settleChunked() {
    // done() comes first: a body whose end has been found is complete even if it went over the
    // limit.
    if (decoder_.done()) {
        state_ = State::complete;
    } else if (decoder_.failed()) {
        state_ = State::broken;
    } else if (decoder_.decodedBytes() > static_cast<std::uint64_t>(kMaxDrainedBodyBytes)) {
        state_ = State::givenUp;
    } else {
        state_ = State::reading;
    }
}

}  // namespace defview

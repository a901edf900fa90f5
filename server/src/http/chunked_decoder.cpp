/*
 * Runs a state machine over the framing of a chunked body. consume hands the unread bytes to step,
 * which takes one framing byte or a run of chunk data and moves the state on. A finished size line
 * goes through endSizeLine to the data or, for size zero, to the trailers, and startNextChunk
 * closes the loop after the data's CRLF. The whole position lives in the members, so input may be
 * cut between calls at any byte. For "5\r\nhello\r\n0\r\n\r\n", in one piece or many, 15 bytes are
 * used and 5 are counted as decoded.
 */
#include "http/chunked_decoder.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"

namespace defview {

namespace {

// Bytes allowed inside an extension or a trailer line: no control byte but tab.
bool isLineText(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x20 && u != 0x7F) || c == '\t';
}

// The overflow test in step compares with this limit shifted right by four: a size of at most
// 2^59-1 times 16 plus 15 still fits. So 7FFFFFFFFFFFFFFF is accepted, while 8000000000000000
// fails at its sixteenth digit.
constexpr std::uint64_t kMaxChunkSize = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::size_t ChunkedDecoder::consume(const char* data, std::size_t size) {
    std::size_t used = 0;
    // This ends because step takes at least one byte in every state but done and failed. The data
    // state is entered only with remaining_ above zero, so it makes progress too.
    while (used < size && state_ != State::done && state_ != State::failed) {
        used += step(data + used, size - used);
    }
    return used;
}

// Counts one byte of the current line against its bound.
bool ChunkedDecoder::takeLineByte() {
    // Byte 4096 of a line still passes and byte 4097 fails. Callers set their next state before
    // calling this, since a state set afterwards would overwrite failed.
    if (++lineBytes_ > kMaxChunkLineBytes) {
        state_ = State::failed;
        return false;
    }
    return true;
}

// lineBytes_ needs no reset here: endSizeLine cleared it, and chunk data is not counted.
void ChunkedDecoder::startNextChunk() {
    state_ = State::sizeStart;
    chunkSize_ = 0;
    digits_ = 0;
}

void ChunkedDecoder::endSizeLine() {
    lineBytes_ = 0;
    // Goes by the value, so "000" ends the chunks just as "0" does.
    if (chunkSize_ == 0) {
        state_ = State::trailerStart;
    } else {
        remaining_ = chunkSize_;
        state_ = State::data;
    }
}

// Takes at least one byte (several for chunk data) and returns how many.
std::size_t ChunkedDecoder::step(const char* data, std::size_t size) {
    const char c = data[0];
    switch (state_) {
        case State::sizeStart:
        case State::sizeDigits: {
            const int digit = hexValue(c);
            if (digit >= 0) {
                // The digit count stops an endless run of leading zeros, which the value test
                // alone would let through.
                if (++digits_ > kMaxChunkSizeDigits || chunkSize_ > (kMaxChunkSize >> 4)) {
                    state_ = State::failed;
                } else {
                    chunkSize_ = chunkSize_ * 16 + static_cast<std::uint64_t>(digit);
                    state_ = State::sizeDigits;
                    takeLineByte();
                }
                return 1;
            }
            if (state_ == State::sizeStart) {
                state_ = State::failed;
                return 1;
            }
            // After at least one digit, any other byte is judged by the rules for blanks. Those
            // accept no digit, so "5 5" fails instead of being read as 55.
            [[fallthrough]];
        }
        case State::sizeBlanks:
            if (isBlank(c)) {
                state_ = State::sizeBlanks;
                takeLineByte();
            } else if (c == ';') {
                state_ = State::extension;
                takeLineByte();
            } else if (c == '\r') {
                state_ = State::sizeLineFeed;
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::extension:
            if (c == '\r') {
                state_ = State::sizeLineFeed;
            } else if (!isLineText(c)) {
                state_ = State::failed;
            } else {
                takeLineByte();
            }
            return 1;
        case State::sizeLineFeed:
            if (c == '\n') {
                endSizeLine();
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::data: {
            // The minimum is taken in 64 bits, so a large remaining_ is not cut down first; the
            // result is at most size and fits the narrower type.
            const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size));
            remaining_ -= take;
            decoded_ += take;
            if (remaining_ == 0) state_ = State::dataCarriage;
            return take;
        }
        case State::dataCarriage:
            if (c == '\r') {
                state_ = State::dataLineFeed;
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::dataLineFeed:
            if (c == '\n') {
                startNextChunk();
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::trailerStart:
            if (c == '\r') {
                state_ = State::emptyLineFeed;
            } else if (isLineText(c)) {
                state_ = State::trailerLine;
                takeLineByte();
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::trailerLine:
            if (c == '\r') {
                state_ = State::trailerLineFeed;
            } else if (isLineText(c)) {
                takeLineByte();
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::trailerLineFeed:
            if (c == '\n') {
                state_ = State::trailerStart;
                lineBytes_ = 0;
            } else {
                state_ = State::failed;
            }
            return 1;
        case State::emptyLineFeed:
            state_ = c == '\n' ? State::done : State::failed;
            return 1;
        case State::done:
        case State::failed:
            return 0;
    }
    return 0;
}

}  // namespace defview

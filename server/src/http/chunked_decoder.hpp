#pragma once

#include <cstddef>
#include <cstdint>

namespace defview {

// Longest chunk-size, in hexadecimal digits (leading zeros count).
constexpr std::size_t kMaxChunkSizeDigits = 16;
// Longest chunk-size line with its extensions, and longest trailer line, line end excluded.
constexpr std::size_t kMaxChunkLineBytes = 4096;

// Reads a chunked body incrementally and drops it: chunk-size in hexadecimal, optional
// extensions after ';', CRLF, data, CRLF, ..., the last chunk "0", trailer lines and an empty
// line. Every line ends with CRLF: a bare LF or CR breaks the body, since a front end that reads
// it as part of the line (an extension, say) would find the body ending somewhere else.
class ChunkedDecoder {
public:
    // Takes bytes until the body ends or is found malformed; returns how many were used. The
    // bytes after the end of the body (the next request) are never taken.
    std::size_t consume(const char* data, std::size_t size);

    bool done() const { return state_ == State::done; }
    bool failed() const { return state_ == State::failed; }
    std::uint64_t decodedBytes() const { return decoded_; }  // chunk data seen so far
    void reset() { *this = ChunkedDecoder(); }

private:
    enum class State {
        sizeStart,      // first digit of a chunk-size
        sizeDigits,     // further digits
        sizeBlanks,     // blanks after the digits
        extension,      // after ';' up to the line end
        sizeLineFeed,   // CR seen at the end of the size line
        data,
        dataCarriage,   // CR expected after the data
        dataLineFeed,   // LF expected after CR
        trailerStart,   // start of a trailer line (or the empty line that ends the body)
        trailerLine,
        trailerLineFeed,
        emptyLineFeed,  // CR seen on the final empty line
        done,
        failed,
    };

    std::size_t step(const char* data, std::size_t size);
    void startNextChunk();
    void endSizeLine();
    bool takeLineByte();

    State state_ = State::sizeStart;
    std::uint64_t chunkSize_ = 0;
    std::uint64_t remaining_ = 0;  // data bytes still to come in this chunk
    std::size_t digits_ = 0;
    std::size_t lineBytes_ = 0;
    std::uint64_t decoded_ = 0;
};

}  // namespace defview

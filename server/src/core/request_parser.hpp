#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/request.hpp"

namespace defview {

// Request line plus header fields, empty line included.
constexpr std::size_t kMaxHeadBytes = 1048576 + 4096;

enum class HeadError {
    none,
    connectionClosed,  // the peer closed before sending a byte: no answer
    tooLarge,
    unsupportedTransferEncoding,
    missingHost,
    tooManyHosts,
    malformedHost,
    invalidHeaderName,
    invalidHeaderValue,
    unsupportedVersion,
    badRequest,
};

enum class ParseState { complete, needMore, error };

enum class BodyKind { none, length, chunked };

struct ParsedHead {
    std::size_t headSize = 0;        // bytes of the head including the empty line ending it
    BodyKind bodyKind = BodyKind::none;
    std::int64_t contentLength = 0;  // for BodyKind::length (a length of 0 gives BodyKind::none)
    bool lengthAndChunked = false;   // both Content-Length and chunked were sent (chunked wins)
    bool expectContinue = false;     // Expect holds the token 100-continue
    bool expectOther = false;        // Expect is present, not empty, and is not 100-continue
};

// Reads one request head from bytes, without I/O. Each line is checked once, as soon as it is
// complete, so a bad request line is refused before megabytes of headers arrive.
class RequestHeadParser {
public:
    // `data,size` is everything buffered for this head so far, starting at the request line; the
    // pointer may differ between calls (the buffer can grow) but earlier bytes are unchanged.
    // atEof: the peer closed its side, no more bytes will come. On `complete`, `request` is filled
    // with views into data (names canonicalised in place in data) and `head` describes the body.
    // request.remoteAddress is left alone.
    ParseState feed(char* data, std::size_t size, bool atEof, Request& request, ParsedHead& head);
    HeadError error() const { return error_; }
    void reset();  // ready for the next request

private:
    // Offsets into the buffer: the buffer may move between calls, offsets stay right.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct FieldSpan {
        Span name;
        Span value;
        bool nameIsToken = false;
    };

    ParseState fail(HeadError error);
    bool takeRequestLine(const char* data, std::size_t begin, std::size_t end, Request& request);
    bool takeHeaderLine(char* data, std::size_t begin, std::size_t end);
    ParseState finish(const char* data, std::size_t headSize, bool targetFresh, Request& request,
                      ParsedHead& head);

    std::size_t lineStart_ = 0;  // first byte of the line not yet taken
    std::size_t scanned_ = 0;    // no LF in [lineStart_, scanned_)
    bool haveRequestLine_ = false;
    Span method_;
    Span target_;
    int versionMajor_ = 1;
    int versionMinor_ = 1;
    std::vector<FieldSpan> fields_;
    HeadError error_ = HeadError::none;
};

// The exact bytes written for a HeadError (empty for none/connectionClosed).
std::string_view fixedAnswer(HeadError error);

}  // namespace defview

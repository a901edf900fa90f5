#pragma once

// What reading a request head gives besides the Request: the verdict, the refusal and the body.

#include <cstddef>
#include <cstdint>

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
    bool encodingBefore11 = false;   // a Transfer-Encoding before 1.1: no body read, the answer is the last
    bool expectContinue = false;     // Expect holds the token 100-continue
    bool expectOther = false;        // Expect is present, not empty, and is not 100-continue
};

}  // namespace defview

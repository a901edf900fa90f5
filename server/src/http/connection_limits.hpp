#pragma once

// The sizes and waits of the connection layer, each named once.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace defview {

// A request's input buffer to begin with; a longer head grows it up to kMaxHeadBytes
// (http/request_parser.hpp), and between requests it is shrunk back.
constexpr std::size_t kInputBufferSize = 4096;
// The output text to begin with, and how much of a streamed body it gathers before a send.
constexpr std::size_t kOutputBufferSize = 4096;
// Output text grown past this by one large answer is let go after it.
constexpr std::size_t kMaxKeptOutputCapacity = 16 * kOutputBufferSize;
// What is left of a request body is read and dropped up to this many bytes; past it, close.
constexpr std::int64_t kMaxDrainedBodyBytes = 262144;
// Line ends forgiven before the request that follows a POST (old clients send a stray CRLF).
constexpr std::size_t kMaxStrayBytes = 4;
// File pieces up to this size are read into the output and go out with the head in one send.
constexpr std::int64_t kInlineFileBytes = 32 * 1024;
// The most one sendfile call is asked to send. A large file goes in calls of the most whole
// segments of its connection that fit in this, until the socket is full: a call that ends
// inside a segment sends that segment short, and one call for all the socket would take
// (megabytes) cost more CPU per byte on this kernel (docs/performance.md).
constexpr std::int64_t kMaxSendfileBytes = 128 * 1024;
// How long input is read and dropped after the last answer before the close.
constexpr auto kLingerBeforeClose = std::chrono::milliseconds(500);
// Request workspaces a thread keeps for its next requests; beyond these they are freed.
constexpr std::size_t kMaxPooledWorkspaces = 32;
// What one large request may leave behind in what a serving thread keeps for the next ones: the
// room of one kept text (a path, a head kept with its answer), of the header fields' list and of
// an answer's header set. Past these the room is let go when the request is done.
constexpr std::size_t kMaxKeptTextBytes = 8192;
constexpr std::size_t kMaxKeptFieldCount = 128;
constexpr std::size_t kMaxKeptHeaderSetBytes = 8192;

}  // namespace defview

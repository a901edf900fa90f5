#pragma once

// The working memory of one request and the thread's pool of it.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_buffer.hpp"
#include "core/chunked_decoder.hpp"
#include "core/connection_limits.hpp"
#include "core/request.hpp"
#include "core/request_parser.hpp"
#include "core/response_writer.hpp"

namespace defview {

// The working memory of one request, taken from the thread when bytes arrive and given back when
// the connection waits for its next request.
struct Workspace {
    ByteBuffer in{kInputBufferSize};
    ByteBuffer carry{0};  // bytes of the next request read while dropping a body; sized on first use
    std::string out;
    std::string bodyBuffer;
    Request request;
    RequestHeadParser parser;
    ParsedHead head;
    std::size_t nextRequestOffset = 0;  // where the next request starts in `in`
    std::int64_t bodyLeft = 0;          // of a Content-Length body being dropped
    ChunkedDecoder decoder;             // of a chunked body being dropped
    int fileFd = -1;                    // a file region being sent with sendfile
    off_t fileOffset = 0;
    std::int64_t fileLeft = 0;

    Workspace() {
        out.reserve(kOutputBufferSize);
        bodyBuffer.reserve(ResponseWriter::kBodyBufferSize);
    }
};

// A workspace from this thread's pool, or a new one when the pool is empty.
std::unique_ptr<Workspace> takeWorkspaceFromPool();
// Empties the workspace and keeps it for this thread's next request, or frees it when the pool
// is full.
void giveWorkspaceBack(std::unique_ptr<Workspace> ws);

}  // namespace defview

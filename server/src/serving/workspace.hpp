#pragma once

// The working memory of one request.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "http/body_drain.hpp"
#include "http/byte_buffer.hpp"
#include "http/connection_limits.hpp"
#include "http/request.hpp"
#include "http/request_parser.hpp"
#include "http/response_writer.hpp"
#include "serving/outgoing_answer.hpp"

namespace defview {

// The working memory of one request, taken from the thread's pool when bytes arrive and given
// back when the connection waits for its next request.
struct Workspace {
    ByteBuffer in{kInputBufferSize};
    std::size_t nextRequestOffset = 0;  // where the next request starts in `in`
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    BodyDrain drain;
    std::string bodyBuffer;
    HeaderMap headers;  // the answer's header set, its room kept from one answer to the next
    OutgoingAnswer answer;

    Workspace() { bodyBuffer.reserve(ResponseWriter::kBodyBufferSize); }

    // The request is answered: what one large request grew is let go of.
    void endRequest() {
        in.shrinkTo(kInputBufferSize);
        drain.clear();
        answer.clear();
        // A head of many fields or a long target leaves a large list and path behind.
        if (request.fields.capacity() > kMaxKeptFieldCount) std::vector<HeaderField>().swap(request.fields);
        letGoOfRoomOver(request.path, kMaxKeptTextBytes);
        if (headers.roomBytes() > kMaxKeptHeaderSetBytes) headers = HeaderMap();
    }
};

}  // namespace defview

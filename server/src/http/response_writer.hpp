#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/shared_fd.hpp"
#include "http/body_source.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"

namespace defview {

// What a handler answers through. It never touches the socket: the head and the body bytes go
// into the connection's output text, and a streamed body (a file, a multipart body) is handed
// over as a BodySource that the connection sends after the handler returns.
//
// Framing follows one set of rules, decided in finishHead(): Content-Length when the handler
// returned with the whole body still in the 2048-byte body buffer (or named a length itself),
// chunked for an open length on HTTP/1.1, close-delimited on HTTP/1.0.
class ResponseWriter {
public:
    static constexpr std::size_t kBodyBufferSize = 2048;

    // `out` receives the serialized response; `bodyBuffer` is scratch space reused between
    // responses. Both belong to the connection.
    ResponseWriter(const Request& request, std::string& out, std::string& bodyBuffer);
    // The same, with the header set kept by the connection too (cleared here, its room kept).
    ResponseWriter(const Request& request, std::string& out, std::string& bodyBuffer, HeaderMap& headers);

    // The header set. Changes made after the status is fixed have no effect on the response.
    HeaderMap& header();

    // Fixes the status; only the first call counts. Codes outside 100..999 are a program fault.
    void setStatus(int code);

    // Appends body bytes, fixing status 200 first when none is fixed. Returns false when the
    // status allows no body.
    bool write(std::string_view bytes);

    // Hands over a body of known length to be streamed after the handler returns. The handler has
    // set Content-Length to its exact length. Fixes status 200 first when none is fixed.
    void setBodySource(std::unique_ptr<BodySource> source);
    // The same for a body that is the region [offset, offset + length) of `file`.
    void setFileRegion(SharedFd file, std::int64_t offset, std::int64_t length);

    // --- used by the connection ---

    // Ask for "Connection: close" on this response and a close after it.
    void forceClose() { forceClose_ = true; }

    // The handler returned: fix what it left open and serialize the rest into `out`.
    void finish();

    int status() const { return status_; }
    const Request& request() const { return request_; }
    // Whether the connection must close after this response (known once finish() ran).
    bool closeAfter() const { return closeAfter_; }
    // Declared body length for streamed bodies, -1 when not known.
    std::int64_t contentLength() const { return contentLength_; }
    // The streamed body handed over (a file region as a FileRegionSource); null when there is none.
    std::unique_ptr<BodySource> takeBodySource();

private:
    void flushBodyBuffer();
    void finishHead(std::string_view firstBlock, bool handlerDone);
    void emitBody(std::string_view block);

    const Request& request_;
    std::string& out_;
    std::string& bodyBuffer_;
    HeaderMap ownHeaders_;  // the header set when the caller keeps none
    HeaderMap& headers_;
    HeaderMap discarded_;  // handed out once the status is fixed
    std::unique_ptr<BodySource> bodySource_;
    std::int64_t contentLength_ = -1;
    int status_ = 0;
    bool statusFixed_ = false;
    bool headSent_ = false;
    bool chunked_ = false;
    bool closeAfter_ = false;
    bool forceClose_ = false;
    bool isHead_ = false;
};

// Whether a status may carry a body (not 1xx, 204 or 304).
bool bodyAllowedForStatus(int code);

}  // namespace defview

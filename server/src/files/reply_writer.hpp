#pragma once

#include "files/reply.hpp"
#include "http/response_writer.hpp"

namespace defview {

// Writes a reply: its headers, the Content-Length of an announced length, the status, then the
// body. A file body is streamed from the reply's file after the handler returns (not for HEAD). Making the
// body may still fail (a handle that cannot seek to its range, no random source for a multipart
// boundary); then the refusal for that failure is written instead.
void writeReply(ResponseWriter& writer, Reply reply);

}  // namespace defview

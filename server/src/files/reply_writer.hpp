#pragma once

#include "files/reply.hpp"
#include "http/response_writer.hpp"

namespace defview {

// The start of a file answer: a reply whose header set is the writer's, moved out of it with
// what the route set before the handler (its room too). writeReply() moves it back.
Reply startReply(ResponseWriter& writer);

// Writes a reply: its header set moved into the writer in place of the writer's (which is the
// set startReply() took out, so nothing is lost), the Content-Length of an announced length,
// the status, then the body. A file body is streamed from the reply's file after the handler
// returns (not for HEAD). Making the body may still fail (a handle that cannot seek to its range,
// no random source for a multipart boundary); then the refusal for that failure is written
// instead.
void writeReply(ResponseWriter& writer, Reply reply);

}  // namespace defview

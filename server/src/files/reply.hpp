#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file.hpp"
#include "base/shared_fd.hpp"
#include "files/range_parser.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"

namespace defview {

// Where the body of a reply comes from. The file kinds name parts of the reply's file.
struct ReplyBody {
    enum class Kind {
        none,       // no body
        text,       // `text`, held in memory
        wholeFile,  // every byte of the file
        range,      // ranges[0] of the file
        multipart,  // every range of `ranges`, as multipart/byteranges parts of type `partType`
    };
    Kind kind = Kind::none;
    std::string text;
    ByteRanges ranges;
    std::string partType;
    std::int64_t fileSize = 0;  // the size the parts' Content-Range lines name
    bool seeks = false;         // the file is known to seek (a regular file): not checked again

    bool operator==(const ReplyBody&) const = default;
};

// A file route's answer, decided before anything is written: the status, the header set, the
// announced body length (-1: none, the writer frames the body), the body's source and the open
// file it reads. Steps such as the conditional and the range step are pure functions from a
// reply to a new one; writeReply() writes the last. A file answer starts from startReply(), so
// its header set is the writer's, moved in with what the route set before the handler
// (Cache-Control) and moved back by writeReply(): one set per answer, never copied.
struct Reply {
    int status = 200;
    HeaderMap headers;
    std::int64_t length = -1;
    ReplyBody body;
    SharedFd file;  // the file a file body is streamed from; none for the other bodies

    bool operator==(const Reply&) const = default;
};

// Whether the reply still sends the whole file with status 200: the state in which the later
// steps (type, ranges) have work to do.
bool sendsWholeFile(const Reply& reply);

// The reply for a whole file of `size` bytes, with its Last-Modified, made from `start`.
Reply wholeFileReply(const FileStatus& file, Reply start);

// Last-Modified in IMF-fixdate form; nothing for an unset time.
void setLastModified(HeaderMap& headers, FileTime modified);

// The plain-text refusal that replaces `reply`: the fields a file reply sets go but Last-Modified,
// and the fields the route set before the handler (Cache-Control) stay; so does the room of the
// header set and of the text.
Reply refusedReply(Reply reply, std::string_view message, int status);

// 404, 403 or 500 after the kind of failure, made from `start`.
Reply failureReply(const FileFailure& failure, Reply start);

// 301 to a relative target, kept as given (never re-encoded), with the raw query appended, made
// from `start`.
Reply redirectReply(const Request& request, std::string_view target, Reply start);

}  // namespace defview

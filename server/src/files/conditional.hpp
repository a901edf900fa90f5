#pragma once

#include <string_view>

#include "base/file.hpp"
#include "files/reply.hpp"
#include "http/request.hpp"

namespace defview {

enum class Condition { none, isTrue, isFalse };

// The conditional headers of a file request, evaluated in the order of RFC 7232 section 6: the
// reply as it was, or the 412 or 304 that replaces it (without body, length or Content-Type; the
// other headers kept).
Reply applyConditionals(const Request& request, const FileStatus& file, Reply reply);

// The Range value to serve: the request's, or none when an If-Range does not hold.
std::string_view rangeToServe(const Request& request, FileTime modified);

// If-Modified-Since alone, as directories use it.
Condition checkIfModifiedSince(const Request& request, FileTime modified);

// 304: Content-Type and the body go, Last-Modified stays.
Reply notModifiedReply(Reply reply);

}  // namespace defview

#pragma once

#include <string>
#include <string_view>

#include "base/file.hpp"
#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "files/file_system.hpp"
#include "files/reply.hpp"

namespace defview {

// Answers a request with the file or directory `name` of `fileSystem`. `requestPath` is the
// path the redirects are made from; with canonical redirects on, directories are always reached
// with a trailing slash and files without one.
void sendFileAnswer(ResponseWriter& writer, const Request& request, const FileSystemInterface& fileSystem,
                    std::string_view name, bool canonicalRedirects, std::string_view requestPath);

// The reply for an open regular file: Last-Modified, then the conditional step, the type step
// and the range step. Only the type step reads the file (to sniff it when the name says nothing).
Reply contentReply(const Request& request, const FileStatus& info, File& file);

// The relative reference that leads a client from the request path to the same name with a
// trailing slash (directory) or, one level up, without it: "%", "?" and "#" percent-encoded so
// that they stay part of the name, "./" in front when a colon would read as a scheme. Other
// bytes, blanks included, stay as decoded.
std::string redirectReference(std::string_view name, bool directory);

}  // namespace defview

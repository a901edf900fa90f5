#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "files/file_system.hpp"

namespace defview {

// Answers a request with the file or directory `name` of `fileSystem`. `requestPath` is the
// path the redirects are made from; with canonical redirects on, directories are always reached
// with a trailing slash and files without one.
void sendFileAnswer(ResponseWriter& writer, const Request& request, const FileSystemInterface& fileSystem,
                    std::string_view name, bool canonicalRedirects, std::string_view requestPath);

// Answers with an open regular file: type, conditions, ranges, length, and the body streamed
// from the handle unless the method is HEAD.
void sendContent(ResponseWriter& writer, const Request& request, std::string_view name, FileTime modified,
                 std::int64_t size, File& file);

// The relative reference that leads a client from the request path to the same name with a
// trailing slash (directory) or, one level up, without it: "%", "?" and "#" percent-encoded so
// that they stay part of the name, "./" in front when a colon would read as a scheme. Other
// bytes, blanks included, stay as decoded.
std::string redirectReference(std::string_view name, bool directory);

// 301 to a relative target, kept as given (never re-encoded), with the raw query appended.
void sendRelativeRedirect(ResponseWriter& writer, const Request& request, std::string_view target);

// 404, 403 or 500 after the kind of failure.
void sendFileFailure(ResponseWriter& writer, const FileFailure& failure);

// Last-Modified in IMF-fixdate form, nothing for an unset time.
void setLastModified(ResponseWriter& writer, FileTime modified);

}  // namespace defview

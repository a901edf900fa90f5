#pragma once

#include <string_view>

#include "core/handler.hpp"
#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "files/file_system.hpp"

namespace defview {

// Answers with a path on disk that a route resolved. A request path with a ".." element is
// refused with 400.
void serveNamedFile(ResponseWriter& writer, const Request& request, std::string_view path);

// A handler that takes the file's name from the request path, with canonical redirects. The file
// system must outlive the handler.
Handler makeFileServer(const FileSystemInterface& fileSystem);

}  // namespace defview

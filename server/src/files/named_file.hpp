#pragma once

#include <string_view>

#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "core/fixed_answers.hpp"
#include "core/handler.hpp"
#include "files/file_system.hpp"

namespace defview {

// Whether the path has an element that is exactly "..", splitting at '/' and at '\'.
bool hasDotDotElement(std::string_view path);

// Answers with a path on disk that a route resolved. A request path with a ".." element is
// refused with 400.
void serveNamedFile(ResponseWriter& writer, const Request& request, std::string_view path);

// A handler that takes the file's name from the request path, with canonical redirects. The file
// system must outlive the handler.
Handler makeFileServer(const FileSystemInterface& fileSystem);

}  // namespace defview

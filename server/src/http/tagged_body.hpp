#pragma once

#include <string_view>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// Answers a GET or HEAD with `body` whole and its strong entity tag in "ETag", or with 304 and no
// body (the tag and the other headers kept) when the request's If-None-Match names that tag or
// holds the wildcard. A tag from the bytes changes with every change of the body, also within the
// second that a modification time could not tell apart.
void writeTaggedBody(ResponseWriter& writer, const Request& request, std::string_view body);

}  // namespace defview

#pragma once

#include <string_view>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// The plain-text refusal: Content-Type text/plain, nosniff, the status, the message and a line feed.
void sendError(ResponseWriter& writer, std::string_view message, int status);

// The headers of that refusal, for an answer that is put together before it is written.
void setRefusalHeaders(HeaderMap& header);

// The refusal of an Expect other than 100-continue: 417 without a body, and the close after it.
void sendExpectationFailed(ResponseWriter& writer);

// The redirect answer with Location, and for GET a short HTML body linking to the target.
void sendRedirect(ResponseWriter& writer, const Request& request, std::string_view target, int status);

}  // namespace defview

#pragma once

// The meaning of a complete head: Host, the body's framing, the version, Expect.

#include <cstddef>

#include "http/request.hpp"
#include "http/request_head.hpp"

namespace defview {

// The checks of a complete head, in the order a client sees their answers; the first that fails
// decides. `firstBadName` is the index in request.fields of the first field whose name is not a
// token (any larger number when there is none). On success `head` describes the body and Expect,
// request.host is set and the fields that were taken (Host; Transfer-Encoding before 1.1) are
// removed from request.fields.
HeadError checkHead(Request& request, ParsedHead& head, std::size_t firstBadName);

}  // namespace defview

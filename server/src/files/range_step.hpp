#pragma once

#include "base/file.hpp"
#include "files/reply.hpp"
#include "http/request.hpp"

namespace defview {

// The Range step of a reply that sends the whole file with status 200 (any other reply passes
// unchanged): If-Range and Range decide between the whole file (Accept-Ranges added), one range
// (206, Content-Range), several (206, a multipart body whose parts take over the Content-Type; the
// writer names the boundary) and a 416 refusal. Asking for more bytes than the file holds, or for
// a multipart body too large to announce, gets the whole file.
Reply applyRanges(const Request& request, const FileStatus& file, Reply reply);

}  // namespace defview

/*
 * Narrows a whole-file reply to the ranges a request asks for, or turns it into a 416 refusal. The
 * parsed ranges and the file size decide the status, the headers and the announced length; no file
 * byte is read here. The reply that comes out only describes its body, which the writer makes
 * later.
 */
#include "files/range_step.hpp"

#include <string>
#include <utility>

#include "files/conditional.hpp"
#include "files/multipart_body.hpp"
#include "files/random_boundary.hpp"
#include "files/range_parser.hpp"

namespace defview {

Reply applyRanges(const Request& request, const FileStatus& file, Reply reply) {
    if (!sendsWholeFile(reply)) return reply;
    const std::int64_t size = file.size;
    RangeParse parsed = parseRangeValue(rangeToServe(request, file.modified), size);
    switch (parsed.failure) {
    case RangeFailure::invalid:
        return refusedReply(std::move(reply), "invalid range", 416);
    case RangeFailure::failedToOverlap: {
        Reply refusal = refusedReply(std::move(reply), "invalid range: failed to overlap", 416);
        refusal.headers.set("Content-Range", "bytes */" + std::to_string(size));
        return refusal;
    }
    case RangeFailure::none:
        break;
    }
    // Asking for more bytes than the file holds (the whole file many times over) gets it once.
    if (rangesExceedSize(parsed.ranges, size)) parsed.ranges.clear();

    reply.headers.set("Accept-Ranges", "bytes");
    if (parsed.ranges.empty()) return reply;
    if (parsed.ranges.size() == 1) {
        const ByteRange range = parsed.ranges.front();
        reply.status = 206;
        reply.headers.set("Content-Range", contentRangeText(range, size).view());
        reply.length = range.length;
        reply.body.kind = ReplyBody::Kind::range;
        reply.body.ranges = std::move(parsed.ranges);
        // Tells the writer that it can skip its seek check.
        reply.body.seeks = file.isRegular;
        return reply;
    }
    // Every boundary has the same length, so the size is known before one is drawn.
    const std::string partType(reply.headers.get("Content-Type"));
    // Dashes stand in for the boundary, as only its length matters to the size.
    const std::int64_t length =
        multipartBodySize(parsed.ranges, std::string(kBoundaryLength, '-'), partType, size);
    // A negative size means no multipart body can be announced. The reply must still be untouched
    // here, with its status 200 and Content-Type, to go out as the whole file.
    if (length < 0) return reply;
    reply.status = 206;
    reply.headers.remove("Content-Type");
    reply.length = length;
    reply.body.kind = ReplyBody::Kind::multipart;
    reply.body.ranges = std::move(parsed.ranges);
    reply.body.partType = partType;
    return reply;
}

}  // namespace defview

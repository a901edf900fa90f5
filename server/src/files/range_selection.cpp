/*
 * Decides how much of an open file answers a request and builds the body source for it.
 * selectRanges parses the value, sends the 416 refusals itself, and otherwise passes the file to
 * one of three builders: whole file, single range or multipart. The file moves along this path
 * into the body source of the returned selection. When an error has been sent instead, the
 * selection says so and carries no body.
 */
#include "files/range_selection.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/system_error.hpp"
#include "core/fixed_answers.hpp"
#include "files/multipart_body.hpp"
#include "files/random_boundary.hpp"
#include "files/range_parser.hpp"

namespace defview {

namespace {

// The other fields keep their defaults, status 200 among them, so a caller has to test this flag
// before reading them.
RangeSelection answered() {
    RangeSelection selection;
    selection.answered = true;
    return selection;
}

RangeSelection wholeFile(std::int64_t size, UniqueFd file) {
    RangeSelection selection;
    selection.status = 200;
    selection.length = size;
    selection.body = std::make_unique<FileRegionSource>(std::move(file), 0, size);
    return selection;
}

RangeSelection singleRange(ResponseWriter& writer, ByteRange range, std::int64_t size, UniqueFd file) {
    // The body is sent from an explicit offset, but a handle that cannot seek is refused here.
    if (::lseek(file.get(), static_cast<off_t>(range.start), SEEK_SET) < 0) {
        sendError(writer, systemErrorText(errno), 416);
        return answered();
    }
    writer.header().set("Content-Range", contentRangeText(range, size));
    RangeSelection selection;
    selection.status = 206;
    selection.length = range.length;
    selection.body = std::make_unique<FileRegionSource>(std::move(file), range.start, range.length);
    return selection;
}

RangeSelection multipleRanges(ResponseWriter& writer, std::vector<ByteRange> ranges, std::int64_t size,
                              std::string_view contentType, UniqueFd file) {
    // Drawn before the size is computed, since the boundary's text is part of the multipart body.
    std::optional<std::string> boundary = randomBoundary();
    if (!boundary) {
        sendError(writer, "500 Internal Server Error", 500);
        return answered();
    }
    // A multipart body too large to announce gets the whole file, as ranges beyond its size do.
    if (multipartBodySize(ranges, *boundary, contentType, size) < 0) return wholeFile(size, std::move(file));
    // The header needs the boundary's text, so it is set before the string moves into the body.
    writer.header().set("Content-Type", "multipart/byteranges; boundary=" + *boundary);
    auto body = std::make_unique<MultipartBody>(std::move(file), std::move(ranges), std::move(*boundary),
                                                std::string(contentType), size);
    RangeSelection selection;
    selection.status = 206;
    // The size has to be read while this pointer still owns the body; the next line moves it away.
    selection.length = body->size();
    selection.body = std::move(body);
    return selection;
}

}  // namespace

RangeSelection selectRanges(ResponseWriter& writer, std::string_view rangeValue, std::int64_t size,
                            std::string_view contentType, UniqueFd file) {
    RangeParse parsed = parseRangeValue(rangeValue, size);
    switch (parsed.failure) {
    case RangeFailure::invalid:
        sendError(writer, "invalid range", 416);
        return answered();
    case RangeFailure::failedToOverlap:
        writer.header().set("Content-Range", "bytes */" + std::to_string(size));
        sendError(writer, "invalid range: failed to overlap", 416);
        return answered();
    case RangeFailure::none:
        break;
    }
    // Asking for more bytes than the file holds (the whole file many times over) gets it once.
    if (rangesExceedSize(parsed.ranges, size)) parsed.ranges.clear();

    if (parsed.ranges.empty()) return wholeFile(size, std::move(file));
    // A lone range is sent as plain bytes with a Content-Range header; the multipart form starts
    // at two.
    if (parsed.ranges.size() == 1) return singleRange(writer, parsed.ranges.front(), size, std::move(file));
    return multipleRanges(writer, std::move(parsed.ranges), size, contentType, std::move(file));
}

}  // namespace defview

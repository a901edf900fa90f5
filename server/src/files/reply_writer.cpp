/*
 * Carries a finished reply over to the response writer. startReply() takes the writer's header set
 * out, the steps in between change it inside the reply, and writeReply() puts it back with the
 * status and body. Whatever can still fail is tried before the head is written, so a failure can
 * replace the whole reply. File bodies are handed over as a region or a source rather than written
 * here.
 */
#include "files/reply_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system_error.hpp"
#include "files/multipart_body.hpp"
#include "files/random_boundary.hpp"
#include "http/body_source.hpp"

namespace defview {

namespace {

void writeHeadAndText(ResponseWriter& writer, Reply& reply) {
    HeaderMap& header = writer.header();
    // Replaces the writer's set entirely, so a field put directly on the writer after startReply()
    // is lost.
    header = std::move(reply.headers);
    // Has to precede the status and text. A length of -1, as in a refusal, sets no Content-Length;
    // 24 characters hold any 64-bit number.
    if (reply.length >= 0) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, reply.length);
        header.set("Content-Length", std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
    }
    writer.setStatus(reply.status);
    if (reply.body.kind == ReplyBody::Kind::text) writer.write(reply.body.text);
}

// The head and text of the reply written, the body source made from its file; or the refusal
// for a body that cannot be made.
void writeParts(ResponseWriter& writer, Reply& reply) {
    ReplyBody& body = reply.body;
    SharedFd file = std::move(reply.file);
    std::unique_ptr<BodySource> source;
    FileRegion region;
    switch (body.kind) {
        case ReplyBody::Kind::none:
        case ReplyBody::Kind::text:
            break;
        case ReplyBody::Kind::wholeFile:
            region = FileRegion{std::move(file), 0, body.fileSize};
            break;
        case ReplyBody::Kind::range: {
            const ByteRange range = body.ranges.front();
            // The body is sent from an explicit offset, but a handle that cannot seek is refused here;
            // a regular file always can.
            if (!body.seeks && ::lseek(file.get(), static_cast<off_t>(range.start), SEEK_SET) < 0) {
                // The refusal also drops the Content-Range and the length set for the range, which
                // would not fit the error text.
                reply = refusedReply(std::move(reply), systemErrorText(errno), 416);
                writeHeadAndText(writer, reply);
                return;
            }
            region = FileRegion{std::move(file), range.start, range.length};
            break;
        }
        case ReplyBody::Kind::multipart: {
            // Drawn only now. Its length equals the kBoundaryLength the range step calculated
            // with, so the announced Content-Length stays right.
            std::optional<std::string> boundary = randomBoundary();
            if (!boundary) {
                reply = refusedReply(std::move(reply), "500 Internal Server Error", 500);
                writeHeadAndText(writer, reply);
                return;
            }
            // The header needs the boundary before it is moved into the body source below, and
            // both must name the same one.
            reply.headers.set("Content-Type", "multipart/byteranges; boundary=" + *boundary);
            source = std::make_unique<MultipartBody>(std::move(file),
                                                     std::vector<ByteRange>(body.ranges.begin(), body.ranges.end()),
                                                     std::move(*boundary),
                                                     std::move(body.partType), body.fileSize);
            break;
        }
    }
    writeHeadAndText(writer, reply);
    // At most one of the two applies: multipart sets `source`, the whole file and a single range
    // set `region`, and the other kinds set neither.
    if (source) writer.setBodySource(std::move(source));
    if (region.file) writer.setFileRegion(std::move(region.file), region.offset, region.length);
}

}  // namespace

Reply startReply(ResponseWriter& writer) {
    Reply reply;
    reply.headers = std::move(writer.header());
    return reply;
}

void writeReply(ResponseWriter& writer, Reply reply) { writeParts(writer, reply); }

}  // namespace defview

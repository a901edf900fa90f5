#include "files/reply_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "base/system_error.hpp"
#include "core/body_source.hpp"
#include "files/multipart_body.hpp"
#include "files/random_boundary.hpp"

namespace defview {

namespace {

void writeHeadAndText(ResponseWriter& writer, Reply reply) {
    HeaderMap& header = writer.header();
    header.addAll(std::move(reply.headers));
    if (reply.length >= 0) header.set("Content-Length", std::to_string(reply.length));
    writer.setStatus(reply.status);
    if (reply.body.kind == ReplyBody::Kind::text) writer.write(reply.body.text);
}

}  // namespace

void writeReply(ResponseWriter& writer, Reply reply) {
    ReplyBody& body = reply.body;
    if (body.keepsFailure) writer.keepReadyFailure(body.failure);
    SharedFd file = std::move(reply.file);
    std::unique_ptr<BodySource> source;
    switch (body.kind) {
        case ReplyBody::Kind::none:
        case ReplyBody::Kind::text:
            break;
        case ReplyBody::Kind::ready:
            writer.sendReady(*body.ready, file);
            return;
        case ReplyBody::Kind::wholeFile:
            writer.keepReady(file, 0, body.fileSize);
            source = std::make_unique<FileRegionSource>(std::move(file), 0, body.fileSize);
            break;
        case ReplyBody::Kind::range: {
            const ByteRange range = body.ranges.front();
            // The body is sent from an explicit offset, but a handle that cannot seek is refused here;
            // a regular file always can.
            if (!body.seeks && ::lseek(file.get(), static_cast<off_t>(range.start), SEEK_SET) < 0) {
                writeHeadAndText(writer, refused(reply, systemErrorText(errno), 416));
                return;
            }
            writer.keepReady(file, range.start, range.length);
            source = std::make_unique<FileRegionSource>(std::move(file), range.start, range.length);
            break;
        }
        case ReplyBody::Kind::multipart: {
            std::optional<std::string> boundary = randomBoundary();
            if (!boundary) {
                writeHeadAndText(writer, refused(reply, "500 Internal Server Error", 500));
                return;
            }
            reply.headers.set("Content-Type", "multipart/byteranges; boundary=" + *boundary);
            source = std::make_unique<MultipartBody>(std::move(file), std::move(body.ranges), std::move(*boundary),
                                                     std::move(body.partType), body.fileSize);
            break;
        }
    }
    writeHeadAndText(writer, std::move(reply));
    if (source) writer.setBodySource(std::move(source));
}

}  // namespace defview

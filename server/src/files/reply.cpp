#include "files/reply.hpp"

#include <ctime>

#include "core/fixed_answers.hpp"
#include "core/http_date.hpp"
#include "core/request_reads.hpp"

namespace defview {

bool sendsWholeFile(const Reply& reply) {
    return reply.status == 200 && reply.body.kind == ReplyBody::Kind::wholeFile;
}

Reply wholeFileReply(const FileStatus& file) {
    Reply reply;
    setLastModified(reply.headers, file.modified);
    reply.length = file.size;
    reply.body.kind = ReplyBody::Kind::wholeFile;
    reply.body.fileSize = file.size;
    return reply;
}

void setLastModified(HeaderMap& headers, FileTime modified) {
    if (!modified.isSet()) return;
    headers.setMade("Last-Modified", formatHttpDate(static_cast<std::time_t>(modified.seconds)));
}

Reply refused(const Reply& reply, std::string_view message, int status) {
    Reply refusal;
    if (reply.headers.has("Last-Modified")) refusal.headers.set("Last-Modified", reply.headers.get("Last-Modified"));
    setRefusalHeaders(refusal.headers);
    refusal.status = status;
    refusal.body.kind = ReplyBody::Kind::text;
    refusal.body.text.assign(message).push_back('\n');
    return refusal;
}

Reply failureReply(const FileFailure& failure) {
    Reply reply;
    switch (failure.kind) {
        case FailureKind::notFound:
            reply = refused({}, "404 page not found", 404);
            break;
        case FailureKind::permissionDenied:
            reply = refused({}, "403 Forbidden", 403);
            break;
        case FailureKind::other:
            reply = refused({}, "500 Internal Server Error", 500);
            break;
    }
    // The refusal depends on the kind alone, so the same request failing the same way gets the
    // same bytes.
    reply.body.keepsFailure = true;
    reply.body.failure = failure.kind;
    return reply;
}

Reply failureReply(const Request& request, const FileFailure& failure) {
    if (const ReadyAnswer* ready = readyFailureFor(request, failure.kind)) {
        Reply reply;
        reply.body.kind = ReplyBody::Kind::ready;
        reply.body.ready = ready;
        return reply;
    }
    return failureReply(failure);
}

Reply relativeRedirect(const Request& request, std::string_view target) {
    std::string location(target);
    if (!request.rawQuery.empty()) location.append("?").append(request.rawQuery);
    Reply reply;
    reply.headers.set("Location", location);
    reply.status = 301;
    return reply;
}

}  // namespace defview

#include "files/reply.hpp"

#include <ctime>
#include <utility>

#include "http/http_date.hpp"
#include "reads/request_reads.hpp"
#include "routing/fixed_answers.hpp"

namespace defview {

bool sendsWholeFile(const Reply& reply) {
    return reply.status == 200 && reply.body.kind == ReplyBody::Kind::wholeFile;
}

Reply wholeFileReply(const FileStatus& file, Reply start) {
    Reply reply = std::move(start);
    setLastModified(reply.headers, file.modified);
    reply.length = file.size;
    reply.body.kind = ReplyBody::Kind::wholeFile;
    reply.body.fileSize = file.size;
    return reply;
}

void setLastModified(HeaderMap& headers, FileTime modified) {
    if (!modified.isSet()) return;
    headers.set("Last-Modified", httpDateText(static_cast<std::time_t>(modified.seconds)).view());
}

Reply refusedReply(Reply reply, std::string_view message, int status) {
    Reply refusal;
    refusal.headers = std::move(reply.headers);
    refusal.headers.keepOnly("Last-Modified");
    setRefusalHeaders(refusal.headers);
    refusal.status = status;
    refusal.body.kind = ReplyBody::Kind::text;
    refusal.body.text = std::move(reply.body.text);
    refusal.body.text.assign(message).push_back('\n');
    return refusal;
}

Reply failureReply(const FileFailure& failure, Reply start) {
    Reply reply;
    switch (failure.kind) {
        case FailureKind::notFound:
            reply = refusedReply(std::move(start), "404 page not found", 404);
            break;
        case FailureKind::permissionDenied:
            reply = refusedReply(std::move(start), "403 Forbidden", 403);
            break;
        case FailureKind::other:
            reply = refusedReply(std::move(start), "500 Internal Server Error", 500);
            break;
    }
    return reply;
}

Reply redirectReply(const Request& request, std::string_view target) {
    std::string location(target);
    if (!request.rawQuery.empty()) location.append("?").append(request.rawQuery);
    Reply reply;
    reply.headers.set("Location", location);
    reply.status = 301;
    return reply;
}

}  // namespace defview

/*
 * Builds the replies a file route can give: the whole file, a refusal, a failure or a redirect.
 * Each builder takes a reply by value and moves its header set on, so fields set earlier survive
 * unless a builder removes or replaces them. Nothing is written to the client here.
 */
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

// Leaves status and file as `start` has them, so sendsWholeFile() holds afterwards only if that
// status is 200.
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

namespace {

// Every field a step of files/ sets but Last-Modified. The refusal takes them out; the header set
// also holds what the route set before the handler, which stays.
constexpr std::string_view kReplyFields[] = {"Content-Type", "Accept-Ranges", "Content-Range", "Location",
                                             "X-Content-Type-Options"};

}  // namespace

// Starts from a fresh Reply, so the old file, ranges and announced length do not carry over:
// length is -1 again. Only the headers and the text's buffer are reused. `message` must not point
// into the reply's own text, which is moved before it is read.
Reply refusedReply(Reply reply, std::string_view message, int status) {
    Reply refusal;
    refusal.headers = std::move(reply.headers);
    // Removal comes first, so that whatever setRefusalHeaders() sets stays.
    for (std::string_view name : kReplyFields) refusal.headers.remove(name);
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

// Target "docs/" with raw query "a=1" gives "docs/?a=1"; an empty query adds no "?".
Reply redirectReply(const Request& request, std::string_view target, Reply start) {
    std::string location(target);
    if (!request.rawQuery.empty()) location.append("?").append(request.rawQuery);
    Reply reply = std::move(start);
    reply.headers.set("Location", location);
    reply.status = 301;
    return reply;
}

}  // namespace defview

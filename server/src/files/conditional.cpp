#include "files/conditional.hpp"

#include <optional>

#include "http/entity_tags.hpp"
#include "http/http_date.hpp"

namespace defview {

namespace {

bool isGetOrHead(const Request& request) { return request.method == "GET" || request.method == "HEAD"; }

Condition fromBool(bool value) { return value ? Condition::isTrue : Condition::isFalse; }

// The date of a header for a comparison with a set modification time; nothing when the header is
// absent or empty, the time unset, or the date unparseable.
std::optional<std::int64_t> comparableDate(const Request& request, std::string_view name, FileTime modified) {
    std::string_view value = request.header(name);
    if (value.empty() || !modified.isSet()) return std::nullopt;
    return parseHttpDate(value);
}

Condition checkIfMatch(const Request& request) {
    std::string_view value = request.header("If-Match");
    if (value.empty()) return Condition::none;
    return fromBool(readEntityTagList(value) == TagListEnd::wildcard);
}

// Whole seconds only: the sub-second part of the modification time is cut off.
Condition checkIfUnmodifiedSince(const Request& request, FileTime modified) {
    auto date = comparableDate(request, "If-Unmodified-Since", modified);
    if (!date) return Condition::none;
    return fromBool(modified.seconds <= *date);
}

Condition checkIfNoneMatch(const Request& request) {
    std::string_view value = request.header("If-None-Match");
    if (value.empty()) return Condition::none;
    return fromBool(readEntityTagList(value) != TagListEnd::wildcard);
}

// True only for a date in the same whole second as the modification time. The epoch is a real
// time here, so no unset check.
Condition checkIfRange(const Request& request, FileTime modified) {
    if (!isGetOrHead(request)) return Condition::none;
    std::string_view value = request.header("If-Range");
    if (value.empty()) return Condition::none;
    std::string_view rest = value;
    while (!rest.empty() && isHeaderSpace(rest.front())) rest.remove_prefix(1);
    if (entityTagLength(rest) > 0) return Condition::isFalse;
    auto date = parseHttpDate(value);
    return fromBool(date && *date == modified.seconds);
}

// The answer without its body: what a 304 or a 412 keeps of the reply.
Reply withoutBody(Reply reply, int status) {
    reply.status = status;
    reply.length = -1;
    reply.body = {};
    return reply;
}

}  // namespace

Condition checkIfModifiedSince(const Request& request, FileTime modified) {
    if (!isGetOrHead(request)) return Condition::none;
    auto date = comparableDate(request, "If-Modified-Since", modified);
    if (!date) return Condition::none;
    return fromBool(modified.seconds > *date);
}

Reply notModifiedReply(Reply reply) {
    // Last-Modified stays: it would go only together with an ETag, and none is ever sent.
    reply.headers.remove("Content-Type");
    return withoutBody(std::move(reply), 304);
}

Reply applyConditionals(const Request& request, const FileStatus& file, Reply reply) {
    Condition match = checkIfMatch(request);
    if (match == Condition::none) match = checkIfUnmodifiedSince(request, file.modified);
    if (match == Condition::isFalse) return withoutBody(std::move(reply), 412);

    switch (checkIfNoneMatch(request)) {
    case Condition::isFalse:
        return isGetOrHead(request) ? notModifiedReply(std::move(reply)) : withoutBody(std::move(reply), 412);
    case Condition::none:
        if (checkIfModifiedSince(request, file.modified) == Condition::isFalse) return notModifiedReply(std::move(reply));
        break;
    case Condition::isTrue:
        break;  // If-Modified-Since is not consulted
    }
    return reply;
}

std::string_view rangeToServe(const Request& request, FileTime modified) {
    std::string_view range = request.header("Range");
    if (!range.empty() && checkIfRange(request, modified) == Condition::isFalse) return {};
    return range;
}

}  // namespace defview

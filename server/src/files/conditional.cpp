#include "files/conditional.hpp"

#include <optional>

#include "files/entity_tags.hpp"
#include "files/http_date_parser.hpp"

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

void sendPreconditionFailed(ResponseWriter& writer) { writer.setStatus(412); }

}  // namespace

Condition checkIfModifiedSince(const Request& request, FileTime modified) {
    if (!isGetOrHead(request)) return Condition::none;
    auto date = comparableDate(request, "If-Modified-Since", modified);
    if (!date) return Condition::none;
    return fromBool(modified.seconds > *date);
}

void sendNotModified(ResponseWriter& writer) {
    // Last-Modified stays: it would go only together with an ETag, and none is ever sent.
    writer.header().remove("Content-Type");
    writer.header().remove("Content-Length");
    writer.setStatus(304);
}

PreconditionOutcome evaluatePreconditions(ResponseWriter& writer, const Request& request, FileTime modified) {
    PreconditionOutcome outcome;
    Condition match = checkIfMatch(request);
    if (match == Condition::none) match = checkIfUnmodifiedSince(request, modified);
    if (match == Condition::isFalse) {
        sendPreconditionFailed(writer);
        outcome.answered = true;
        return outcome;
    }

    switch (checkIfNoneMatch(request)) {
    case Condition::isFalse:
        if (isGetOrHead(request)) {
            sendNotModified(writer);
        } else {
            sendPreconditionFailed(writer);
        }
        outcome.answered = true;
        return outcome;
    case Condition::none:
        if (checkIfModifiedSince(request, modified) == Condition::isFalse) {
            sendNotModified(writer);
            outcome.answered = true;
            return outcome;
        }
        break;
    case Condition::isTrue:
        break;  // If-Modified-Since is not consulted
    }

    std::string_view range = request.header("Range");
    if (!range.empty() && checkIfRange(request, modified) == Condition::isFalse) range = {};
    outcome.rangeValue = std::string(range);
    return outcome;
}

}  // namespace defview

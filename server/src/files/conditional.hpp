#pragma once

#include <string>

#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "base/file.hpp"

namespace defview {

enum class Condition { none, isTrue, isFalse };

struct PreconditionOutcome {
    bool answered = false;   // 304 or 412 was sent
    std::string rangeValue;  // the Range value to use, possibly empty
};

// The conditional headers of a file request, evaluated in the order of RFC 7232 section 6.
PreconditionOutcome evaluatePreconditions(ResponseWriter& writer, const Request& request, FileTime modified);

// If-Modified-Since alone, as directories use it.
Condition checkIfModifiedSince(const Request& request, FileTime modified);

// 304: Content-Type and Content-Length removed, Last-Modified kept.
void sendNotModified(ResponseWriter& writer);

}  // namespace defview

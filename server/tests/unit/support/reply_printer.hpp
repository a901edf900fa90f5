/*
 * Gives GoogleTest a readable form of Reply, found through the type's namespace, so the function
 * must stay in defview.
 */
#pragma once

// Prints a reply value whole, so that a failed comparison shows what differs.

#include <ostream>

#include "files/reply.hpp"

namespace defview {

inline void PrintTo(const Reply& reply, std::ostream* out) {
    // Indexed by the numeric value of body.kind, so the names must keep the enum's order and a new
    // kind needs an entry.
    static constexpr const char* kKinds[] = {"none", "text", "wholeFile", "range", "multipart"};
    *out << "{status " << reply.status << ", length " << reply.length << ", headers {";
    for (const HeaderMap::Entry& entry : reply.headers.entries()) *out << entry.first << ": " << entry.second << "; ";
    *out << "}, body " << kKinds[static_cast<int>(reply.body.kind)];
    if (!reply.body.text.empty()) *out << " \"" << reply.body.text << "\"";
    for (const ByteRange& range : reply.body.ranges) *out << " [" << range.start << "+" << range.length << "]";
    if (!reply.body.partType.empty()) *out << " of " << reply.body.partType;
    *out << " (file " << reply.body.fileSize << ")}";
}

}  // namespace defview

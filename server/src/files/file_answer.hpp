#pragma once

#include <string>
#include <string_view>

#include "base/file.hpp"
#include "files/file_tree.hpp"
#include "files/reply.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace defview {

// How a slash at the end of a request path is taken.
enum class Slashes {
    asSent,     // as the client sent it
    canonical,  // directories are always reached with a slash at the end and files without one
};

// What a file answer is asked for: the file or directory `name` of `tree`, with the redirects
// made from `requestPath`.
struct FileLookup {
    const FileTree& tree;
    std::string_view name;
    std::string_view requestPath;
    Slashes slashes = Slashes::asSent;
};

// The reply for what the lookup finds, made from `start`.
Reply lookupReply(const Request& request, const FileLookup& lookup, Reply start);
// The reply for a file (not a directory) that the route opened itself, asked for by
// `requestPath`, made from `start`.
Reply openedFileReply(const Request& request, std::string_view requestPath, File file, Reply start);

// Writes the reply for what the lookup finds.
void sendFileAnswer(ResponseWriter& writer, const Request& request, const FileLookup& lookup);

// The reply for an open regular file, which its body reads: Last-Modified, then the conditional
// step, the type step and the range step. Only the type step reads the file (to sniff it when the
// name says nothing). Made from `start`.
Reply contentReply(const Request& request, const FileStatus& info, File& file, Reply start);

// The relative reference that leads a client from the request path to the same name with a
// trailing slash (directory) or, one level up, without it: "%", "?" and "#" percent-encoded so
// that they stay part of the name, "./" in front when a colon would read as a scheme. Other
// bytes, blanks included, stay as decoded.
std::string redirectReference(std::string_view name, bool directory);

}  // namespace defview

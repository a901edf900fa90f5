#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/file.hpp"
#include "files/reply.hpp"
#include "http/request.hpp"

namespace defview {

// The href of a listed name: percent-encoded as a URL path, with "./" in front when a ':' comes
// before any '/' (so that "t:1" is not read as a scheme); "*" stays as it is.
std::string listingLink(std::string_view name);

// The listing's body for entries already sorted.
std::string listingBody(const std::vector<DirectoryEntry>& entries);

// `reply` with an HTML list of the directory's entries, sorted by their bytes, as its body; the
// refusal that replaces it when the directory cannot be read (and a log line).
Reply listingReply(const Request& request, File& directory, Reply reply);

}  // namespace defview

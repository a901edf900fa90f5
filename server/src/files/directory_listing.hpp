#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/request.hpp"
#include "core/response_writer.hpp"
#include "files/file_system.hpp"

namespace defview {

// The href of a listed name: percent-encoded as a URL path, with "./" in front when a ':' comes
// before any '/' (so that "t:1" is not read as a scheme); "*" stays as it is.
std::string listingLink(std::string_view name);

// The listing's body for entries already sorted.
std::string listingBody(const std::vector<DirectoryEntry>& entries);

// Answers with an HTML list of the directory's entries, sorted by their bytes.
void sendDirectoryListing(ResponseWriter& writer, const Request& request, File& directory);

}  // namespace defview

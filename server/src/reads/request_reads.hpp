#pragma once

#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/shared_fd.hpp"
#include "http/request.hpp"
#include "reads/pass_cache.hpp"

namespace defview {

// The disk reads of a request's handler, shared with the other requests of its pass as far as
// the freshness rule allows (reads/pass_cache.hpp), through the serving context the request
// carries (a request read without one is a program fault). An open or a directory read that fails for lack of
// descriptors is tried once more after the pass has given back the open files it keeps.
FileResult<File> openForRequest(const Request& request, const std::string& path);
FileResult<std::vector<DirectoryEntry>> readDirectoryForRequest(const Request& request, File& directory);
// The whole content of a file, from an open the request may share or else from one of its own,
// closed when read: it is not kept for the requests after it.
FileResult<std::string> readFileForRequest(const Request& request, const std::string& path);

// The catalogue answer built for an earlier request of the pass that this one may share, or null.
const std::string* sharedCatalogue(const Request& request);
void shareCatalogue(const Request& request, std::string body);

}  // namespace defview

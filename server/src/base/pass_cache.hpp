#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/unique_fd.hpp"

namespace defview {

// Opens shared by the requests of one pass of a thread's event loop. An edit that finished before
// a request was sent must show in its answer, so an open (or a failed open) is shared only by
// requests whose bytes had all been read before it was made, and nothing is kept past the pass.
// Everything here is per thread; outside a request being served nothing is shared.

// A read took request bytes off a socket; returns the read's stamp, which the connection keeps
// as the stamp of the request those bytes belong to.
std::uint64_t noteRequestBytesRead();
// The request served from now until endServing() was read completely at `stamp`.
void beginServing(std::uint64_t stamp);
void endServing();
// The pass is over: every shared open is let go.
void endPass();

struct SharedOpen {
    int error = 0;                         // errno of a failed open, 0 for an open file
    std::shared_ptr<const UniqueFd> file;  // the open file
    struct stat status {};                 // its status, taken right after the open
};

// Whether a request is being served, so that what is read now can be shared.
bool sharingActive();

// Something else read from disk for `path` (a directory's entries, say), shared on the same terms
// as the opens. `kind` tells the uses apart.
std::shared_ptr<const void> findSharedValue(std::string_view kind, std::string_view path);
void shareValue(std::string_view kind, std::string_view path, std::shared_ptr<const void> value);

// The open of `path` made during this pass after the current request was read, or null.
const SharedOpen* findSharedOpen(std::string_view path);
// Offers an open (or failure) of `path` just made for the current request to the requests after
// it; ignored outside a request.
void shareOpen(std::string_view path, SharedOpen open);

}  // namespace defview

/*
 * Gives a handler its opens, file contents, listings and catalogue from what its serving thread
 * already read in the same pass, and otherwise opens or lists from disk. Lookups go to the
 * PassCache in the request's serving context under request.readStamp; fresh opens and listings are
 * offered back under the same stamp. Each path also records what the answer depends on: a kept
 * open goes through noteOpenUsed(), other reads through noteOwnRead(), and one own read is enough
 * to make opensUsed() empty for that request.
 */
#include "reads/request_reads.hpp"

#include <sys/stat.h>

#include <utility>

#include "base/result.hpp"
#include "reads/pass_cache.hpp"
#include "reads/serving_context.hpp"

namespace defview {

namespace {

// Every request a handler answers comes with its serving thread's context; one that does not is
// our own fault.
PassCache& passCacheOf(const Request& request) {
    if (request.serving == nullptr) throw ProgramFault("a request read the disk without a serving context");
    return request.serving->passCache;
}

// An open that failed for lack of descriptors is tried once more after the pass has given back
// the ones it keeps.
FileResult<File> openGivingBack(PassCache& cache, const std::string& path) {
    FileResult<File> opened = openForReading(path);
    if (opened.ok() || !lacksDescriptors(opened.error().code)) return opened;
    cache.giveBackDescriptors();
    return openForReading(path);
}

}  // namespace

FileResult<File> openForRequest(const Request& request, const std::string& path) {
    PassCache& cache = passCacheOf(request);
    // A path with a NUL byte inside skips the cache both ways: it is neither looked up nor kept,
    // and it counts as an own read.
    if (path.find('\0') != std::string::npos) {
        cache.noteOwnRead();
        return openForReading(path);
    }
    if (const SharedOpen* shared = cache.findOpen(request.readStamp, path)) {
        cache.noteOpenUsed(path);
        if (shared->error != 0) return failureFromErrno("open", shared->error);
        return File::withStatus(shared->file, shared->status);
    }
    FileResult<File> opened = openGivingBack(cache, path);
    if (!opened.ok()) {
        // A lack of descriptors passes: the requests after this one try for themselves.
        if (lacksDescriptors(opened.error().code)) {
            cache.noteOwnRead();
        } else {
            // The errno is kept like an open, so a later request for the same missing path gets
            // the same failure without another system call.
            cache.keepOpen(request.readStamp, path, SharedOpen{opened.error().code, {}, {}});
            cache.noteOpenUsed(path);
        }
        return opened;
    }
    SharedOpen open;
    open.file = opened.value().handle();
    // The status is taken before the open is kept, because a hit hands it out through
    // File::withStatus() without asking again.
    if (::fstat(open.file.get(), &open.status) != 0) {
        cache.noteOwnRead();
        return opened;
    }
    opened.value().keepStatus(open.status);
    cache.keepOpen(request.readStamp, path, std::move(open));
    // This must follow keepOpen(), since it searches the slots for the path. With four slots this
    // request could all share, a fifth path finds no room, and the search then notes an own read
    // instead.
    cache.noteOpenUsed(path);
    return opened;
}

FileResult<std::string> readFileForRequest(const Request& request, const std::string& path) {
    PassCache& cache = passCacheOf(request);
    // Noted even when a kept open is found below, as the content itself is read from disk anew.
    cache.noteOwnRead();
    if (path.find('\0') == std::string::npos) {
        if (const SharedOpen* shared = cache.findOpen(request.readStamp, path)) {
            if (shared->error != 0) return failureFromErrno("open", shared->error);
            File file = File::withStatus(shared->file, shared->status);
            return readWholeFile(file);
        }
    }
    FileResult<File> opened = openGivingBack(cache, path);
    if (!opened.ok()) return opened.error();
    return readWholeFile(opened.value());
}

FileResult<std::vector<DirectoryEntry>> readDirectoryForRequest(const Request& request, File& directory) {
    PassCache& cache = passCacheOf(request);
    cache.noteOwnRead();
    if (const std::vector<DirectoryEntry>* shared = cache.findEntries(request.readStamp, directory.path())) {
        return *shared;
    }
    FileResult<std::vector<DirectoryEntry>> read = directory.readDirectory();
    // Reading takes a descriptor of its own for a moment.
    if (!read.ok() && lacksDescriptors(read.error().code)) {
        cache.giveBackDescriptors();
        read = directory.readDirectory();
    }
    // Only a listing that succeeded is kept; after a failure the next request tries for itself.
    if (read.ok()) cache.keepEntries(request.readStamp, directory.path(), read.value());
    return read;
}

const std::string* sharedCatalogue(const Request& request) {
    PassCache& cache = passCacheOf(request);
    cache.noteOwnRead();
    // The text stays the cache's own, and the pointer must not be used past the end of the pass.
    return cache.findCatalogue(request.readStamp);
}

void shareCatalogue(const Request& request, std::string body) {
    passCacheOf(request).keepCatalogue(request.readStamp, std::move(body));
}

}  // namespace defview

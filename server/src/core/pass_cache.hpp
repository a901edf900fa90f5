#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.hpp"
#include "base/shared_fd.hpp"

namespace defview {

// The freshness rule, the one place that says what may be shared: an edit that finished before a
// request was sent must show in its answer. So what was read from disk (an open, a listing, a
// catalogue) may answer a request only when every byte of that request had been read before the
// disk was read (`requestReadAt` <= `valueMadeAt`, stamps of the same read clock), and only within
// the pass of the event loop that read it.
bool mayShare(std::uint64_t requestReadAt, std::uint64_t valueMadeAt, bool samePass);

// An open of a path: the file with its status taken right after the open, or the errno of the
// failed open.
struct SharedOpen {
    int error = 0;  // 0 for an open file
    SharedFd file;
    struct stat status {};
};

// What one serving thread read from disk during one pass of its loop, kept for the requests of
// the same pass that the freshness rule lets share it. Requests are known by their read stamp:
// the stamp of the socket read that took their last bytes.
class PassCache {
public:
    // A read took request bytes off a socket; returns the read's stamp.
    std::uint64_t noteRequestBytesRead() { return ++readClock_; }
    // The pass is over: everything kept is let go.
    void endPass();

    // What a request read at `readAt` may take, or null.
    const SharedOpen* findOpen(std::uint64_t readAt, std::string_view path) const;
    const std::vector<DirectoryEntry>* findEntries(std::uint64_t readAt, std::string_view directoryPath) const;
    const std::string* findCatalogue(std::uint64_t readAt) const;

    // Offers what was just read for a request read at `readAt` to the requests after it.
    void keepOpen(std::uint64_t readAt, std::string_view path, SharedOpen open);
    void keepEntries(std::uint64_t readAt, std::string_view directoryPath, std::vector<DirectoryEntry> entries);
    void keepCatalogue(std::uint64_t readAt, std::string body);

private:
    template <typename Value>
    struct Slot {
        std::string key;
        std::uint64_t madeAt = 0;  // the read clock when it was made
        std::uint64_t pass = 0;
        Value value;
    };

    template <typename Value>
    const Value* find(const std::vector<Slot<Value>>& slots, std::uint64_t readAt, std::string_view key) const;
    template <typename Value>
    void keep(std::vector<Slot<Value>>& slots, std::uint64_t readAt, std::string_view key, Value value);

    std::uint64_t readClock_ = 0;
    std::uint64_t pass_ = 0;
    std::vector<Slot<SharedOpen>> opens_;
    std::vector<Slot<std::vector<DirectoryEntry>>> entries_;
    std::vector<Slot<std::string>> catalogues_;  // one at most: the catalogue has no key
};

}  // namespace defview

#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// The most opens (files or failures) a pass keeps for the requests after the one that made them,
// and so the most descriptors it holds: opens beyond these close with the request that made them.
constexpr std::size_t kMaxOpensKept = 4;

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
    // The open files kept are let go now (an open failed for lack of descriptors); a file that a
    // request or a body still holds stays open until it lets go.
    void giveBackDescriptors();

    // What a request read at `readAt` may take, or null.
    const SharedOpen* findOpen(std::uint64_t readAt, std::string_view path) const;
    const std::vector<DirectoryEntry>* findEntries(std::uint64_t readAt, std::string_view directoryPath) const;
    const std::string* findCatalogue(std::uint64_t readAt) const;

    // Offers what was just read for a request read at `readAt` to the requests after it.
    void keepOpen(std::uint64_t readAt, std::string_view path, SharedOpen open);
    void keepEntries(std::uint64_t readAt, std::string_view directoryPath, std::vector<DirectoryEntry> entries);
    void keepCatalogue(std::uint64_t readAt, std::string body);

    // The bytes [offset, offset + length) of `fd`, one of this pass's kept opens, read from disk
    // once for the first request that asks and then handed to every request of the pass that
    // shares the open: a small file or range is read once per pass, not once per request. Null
    // when the piece is not kept (not an open of this pass that a request read at `readAt` may
    // share, larger than a piece may be, beyond what a pass holds, or cut short on disk): the
    // caller reads it itself (the view is empty). The view lasts until the pass ends.
    std::string_view filePiece(std::uint64_t readAt, int fd, std::int64_t offset, std::int64_t length);

    // The opens one request took from the pass, and whether it read anything else from disk: what
    // its answer depends on besides its head. beginRequest() starts the record anew; the reads of
    // reads/request_reads.hpp fill it.
    struct OpenUsed {
        std::string path;
        std::uint64_t madeAt = 0;
    };
    static constexpr std::size_t kMaxOpensNoted = kMaxOpensKept;
    void beginRequest();
    // The request took the kept open of `path`; when none is kept, it read on its own.
    void noteOpenUsed(std::string_view path);
    // The request read something that is not a kept open.
    void noteOwnRead() { readOwn_ = true; }
    // What the request read, when it read kept opens alone; empty otherwise.
    std::span<const OpenUsed> opensUsed() const;
    // The kept open of `path` made at `madeAt`, when a request read at `readAt` may still share
    // it; or null.
    const SharedOpen* findOpenMadeAt(std::uint64_t readAt, std::string_view path, std::uint64_t madeAt) const;

    static constexpr std::int64_t kMaxPieceBytes = 32 * 1024;
    static constexpr std::size_t kMaxPassPieceBytes = 128 * 1024;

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
    void keep(std::vector<Slot<Value>>& slots, std::size_t maxKept, std::uint64_t readAt, std::string_view key,
              Value value);

    std::uint64_t readClock_ = 0;
    std::uint64_t pass_ = 0;
    std::vector<Slot<SharedOpen>> opens_;
    std::vector<Slot<std::vector<DirectoryEntry>>> entries_;
    std::vector<Slot<std::string>> catalogues_;  // one at most: the catalogue has no key

    struct Piece {
        int fd = -1;
        std::int64_t offset = 0;
        std::string_view bytes;  // in pieceBytes_
    };
    bool isKeptOpen(std::uint64_t readAt, int fd) const;
    std::array<OpenUsed, kMaxOpensNoted> opensUsed_;  // their texts keep their room
    std::size_t opensUsedCount_ = 0;
    bool readOwn_ = false;
    void dropPiecesOf(int fd);
    std::vector<Piece> pieces_;
    std::string pieceBytes_;  // room for a pass's pieces, made once and never grown past its bound
};

}  // namespace defview

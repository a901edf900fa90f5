#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/body_source.hpp"
#include "reads/pass_cache.hpp"

namespace defview {

// Answers kept within a pass (a memo): the bytes an answer went out with, kept for the later
// requests of the pass that send the same head bytes while the Date is the same and that may
// share every open the answer read (the freshness rule of reads/pass_cache.hpp). Such a request
// gets those bytes again, and the same region of the same open as its body, without its handler
// running: a handler's answer depends on nothing but its head, the opens it read and the Date.
// An answer is kept only when that is all it read and it logged nothing; nothing above the
// serving loop knows of the memo.
class AnswerMemo {
public:
    // What a kept answer is made of.
    struct Replay {
        std::string_view bytes;  // the status line, the header lines and any body text
        bool closeAfter = false;
        FileRegion region;  // the part of a kept open that follows the bytes; none without
    };

    // The answer kept for a request read at `readAt` with these head bytes, made while the Date
    // was `date`, into `replay`; false when none may answer it.
    bool find(const PassCache& cache, std::uint64_t readAt, std::string_view head, std::string_view date,
              Replay& replay) const;

    // Keeps the answer just made for a request with these head bytes, whose reads `cache` noted
    // (nothing when it read anything else, or no open at all), while the Date was `date`. `region`
    // is its body as a part of one of those opens, or none.
    void keep(const PassCache& cache, std::uint64_t readAt, std::string_view head, std::string_view date,
              std::string_view bytes, bool closeAfter, const FileRegion& region);

    // The pass is over: nothing kept answers any more. The texts keep their room for the next
    // pass, but not the room of a long head (many fields) or answer.
    void endPass();

private:
    struct Kept {
        std::string head;
        std::string date;
        std::string bytes;
        bool closeAfter = false;
        std::vector<PassCache::OpenUsed> opens;
        std::size_t bodyOpen = 0;  // the open of the body among `opens`, when bodyLength > 0
        std::int64_t bodyOffset = 0;
        std::int64_t bodyLength = 0;
    };
    // The first count_ are this pass's; the rest keep their room for later passes.
    std::vector<Kept> kept_;
    std::size_t count_ = 0;
};

}  // namespace defview

/*
 * Replays an answer made earlier in the same pass when the head bytes and Date are equal and every
 * open behind it can still be shared. keep() records an answer with the path and time of each
 * open, find() checks these against the pass cache again, and endPass() forgets the answers but
 * leaves their entries for reuse.
 */
#include "serving/answer_memo.hpp"

#include "base/text.hpp"
#include "http/connection_limits.hpp"

namespace defview {

namespace {

// A pass answers many requests from a few answers; a short list beats a map here.
constexpr std::size_t kMaxAnswersKept = 16;

}  // namespace

bool AnswerMemo::find(const PassCache& cache, std::uint64_t readAt, std::string_view head, std::string_view date,
                      Replay& replay) const {
    for (std::size_t i = 0; i < count_; ++i) {
        const Kept& kept = kept_[i];
        if (kept.head != head || kept.date != date) continue;
        const SharedOpen* body = nullptr;
        bool shared = true;
        for (std::size_t j = 0; j < kept.opens.size() && shared; ++j) {
            const SharedOpen* open = cache.findOpenMadeAt(readAt, kept.opens[j].path, kept.opens[j].madeAt);
            shared = open != nullptr;
            // Without a body, bodyOpen equals opens.size(), so no index matches and `body` stays
            // null; bodyLength is then 0 and it is not read.
            if (j == kept.bodyOpen) body = open;
        }
        if (!shared) continue;
        // This is a view into the kept text: copy it before keep() or endPass() changes the
        // entries.
        replay.bytes = kept.bytes;
        replay.closeAfter = kept.closeAfter;
        replay.region = {};
        if (kept.bodyLength > 0) replay.region = FileRegion{body->file, kept.bodyOffset, kept.bodyLength};
        return true;
    }
    return false;
}

void AnswerMemo::endPass() {
    for (std::size_t i = 0; i < count_; ++i) {
        letGoOfRoomOver(kept_[i].head, kMaxKeptTextBytes);
        letGoOfRoomOver(kept_[i].bytes, kMaxKeptTextBytes);
        for (PassCache::OpenUsed& open : kept_[i].opens) letGoOfRoomOver(open.path, kMaxKeptTextBytes);
    }
    count_ = 0;
}

void AnswerMemo::keep(const PassCache& cache, std::uint64_t readAt, std::string_view head, std::string_view date,
                      std::string_view bytes, bool closeAfter, const FileRegion& region) {
    const std::span<const PassCache::OpenUsed> opens = cache.opensUsed();
    // Once the list is full, new answers are dropped and the earlier ones stay until the pass
    // ends.
    if (opens.empty() || count_ == kMaxAnswersKept) return;
    // The body must be a part of one of the opens read, and each of them still kept.
    std::size_t bodyOpen = opens.size();
    for (std::size_t i = 0; i < opens.size(); ++i) {
        const SharedOpen* open = cache.findOpenMadeAt(readAt, opens[i].path, opens[i].madeAt);
        if (open == nullptr) return;
        // The same file object is required, not just an equal path.
        if (region.file && open->file.get() == region.file.get()) bodyOpen = i;
    }
    if (region.file && bodyOpen == opens.size()) return;
    // Grows only past the longest list so far: with three entries left by an earlier pass, the
    // second answer reuses kept_[1].
    if (count_ == kept_.size()) kept_.emplace_back();
    Kept& kept = kept_[count_++];
    kept.head.assign(head);  // into the room an earlier pass left
    kept.date.assign(date);
    kept.bytes.assign(bytes);
    kept.closeAfter = closeAfter;
    kept.opens.resize(opens.size());
    for (std::size_t i = 0; i < opens.size(); ++i) {
        kept.opens[i].path.assign(opens[i].path);
        kept.opens[i].madeAt = opens[i].madeAt;
    }
    kept.bodyOpen = bodyOpen;
    kept.bodyOffset = region.file ? region.offset : 0;
    kept.bodyLength = region.file ? region.length : 0;
}

}  // namespace defview

#include "reads/pass_cache.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/text.hpp"
#include "http/connection_limits.hpp"

namespace defview {

namespace {

// A pass rarely names more than a few paths; a short list beats a map here. Opens have a bound
// of their own, for their descriptors.
constexpr std::size_t kMaxKept = 16;

}  // namespace

bool mayShare(std::uint64_t requestReadAt, std::uint64_t valueMadeAt, bool samePass) {
    return samePass && requestReadAt <= valueMadeAt;
}

void PassCache::giveBackDescriptors() {
    // A number given back may name the next file opened: its pieces and answers go with it.
    std::erase_if(opens_, [this](const Slot<SharedOpen>& slot) {
        if (slot.value.error != 0) return false;
        dropPiecesOf(slot.value.file.get());
        return true;
    });
}

void PassCache::endPass() {
    ++pass_;
    // The opens' descriptors go; their slots stay, so that the next pass's paths take the room of
    // these keys instead of new texts. A slot of an earlier pass is never found.
    for (Slot<SharedOpen>& slot : opens_) {
        slot.value = SharedOpen{};
        // A path that failed to open may be as long as a head: its room is not kept.
        letGoOfRoomOver(slot.key, kMaxKeptTextBytes);
    }
    for (OpenUsed& used : opensUsed_) letGoOfRoomOver(used.path, kMaxKeptTextBytes);
    entries_.clear();
    catalogues_.clear();
    pieces_.clear();
    pieceBytes_.clear();
}

template <typename Value>
const Value* PassCache::find(const std::vector<Slot<Value>>& slots, std::uint64_t readAt, std::string_view key) const {
    for (const Slot<Value>& slot : slots) {
        if (slot.key == key && mayShare(readAt, slot.madeAt, slot.pass == pass_)) return &slot.value;
    }
    return nullptr;
}

template <typename Value>
void PassCache::keep(std::vector<Slot<Value>>& slots, std::size_t maxKept, std::uint64_t readAt, std::string_view key,
                     Value value) {
    const auto fill = [&](Slot<Value>& slot) {
        slot.key.assign(key);  // into the room an earlier key left
        slot.madeAt = readClock_;
        slot.pass = pass_;
        slot.value = std::move(value);
    };
    // A slot that this request could not take gives way first: the requests it can still serve
    // were read earlier, and most of them are answered by now.
    for (Slot<Value>& slot : slots) {
        if (slot.key == key || !mayShare(readAt, slot.madeAt, slot.pass == pass_)) {
            fill(slot);
            return;
        }
    }
    if (slots.size() < maxKept) fill(slots.emplace_back());
}

const SharedOpen* PassCache::findOpen(std::uint64_t readAt, std::string_view path) const {
    return find(opens_, readAt, path);
}

const std::vector<DirectoryEntry>* PassCache::findEntries(std::uint64_t readAt, std::string_view directoryPath) const {
    return find(entries_, readAt, directoryPath);
}

const std::string* PassCache::findCatalogue(std::uint64_t readAt) const { return find(catalogues_, readAt, {}); }

void PassCache::keepOpen(std::uint64_t readAt, std::string_view path, SharedOpen open) {
    // The slot that gives way (as keep() picks it) may hold the last copy of its descriptor, whose
    // number a later open can then take: its pieces go with it.
    for (const Slot<SharedOpen>& slot : opens_) {
        if (slot.key == path || !mayShare(readAt, slot.madeAt, slot.pass == pass_)) {
            dropPiecesOf(slot.value.file.get());
            break;
        }
    }
    keep(opens_, kMaxOpensKept, readAt, path, std::move(open));
}

void PassCache::dropPiecesOf(int fd) {
    if (fd < 0) return;
    std::erase_if(pieces_, [fd](const Piece& piece) { return piece.fd == fd; });
}

// A descriptor number names one open file while it is open, and a kept open stays open for the
// pass: the kept open with this number is the one the caller holds.
bool PassCache::isKeptOpen(std::uint64_t readAt, int fd) const {
    if (fd < 0) return false;
    for (const Slot<SharedOpen>& slot : opens_) {
        if (slot.value.file.get() == fd && mayShare(readAt, slot.madeAt, slot.pass == pass_)) return true;
    }
    return false;
}

void PassCache::beginRequest() {
    opensUsedCount_ = 0;
    readOwn_ = false;
}

void PassCache::noteOpenUsed(std::string_view path) {
    for (const Slot<SharedOpen>& slot : opens_) {
        if (slot.key == path && slot.pass == pass_ && opensUsedCount_ < opensUsed_.size()) {
            OpenUsed& used = opensUsed_[opensUsedCount_++];
            used.path.assign(path);
            used.madeAt = slot.madeAt;
            return;
        }
    }
    readOwn_ = true;
}

std::span<const PassCache::OpenUsed> PassCache::opensUsed() const {
    if (readOwn_) return {};
    return std::span<const OpenUsed>(opensUsed_.data(), opensUsedCount_);
}

const SharedOpen* PassCache::findOpenMadeAt(std::uint64_t readAt, std::string_view path, std::uint64_t madeAt) const {
    for (const Slot<SharedOpen>& slot : opens_) {
        if (slot.key == path) {
            const bool same = slot.madeAt == madeAt && mayShare(readAt, slot.madeAt, slot.pass == pass_);
            return same ? &slot.value : nullptr;
        }
    }
    return nullptr;
}

std::string_view PassCache::filePiece(std::uint64_t readAt, int fd, std::int64_t offset, std::int64_t length) {
    if (length <= 0 || length > kMaxPieceBytes || offset < 0 || !isKeptOpen(readAt, fd)) return {};
    for (const Piece& piece : pieces_) {
        if (piece.fd == fd && piece.offset == offset && static_cast<std::int64_t>(piece.bytes.size()) == length) {
            return piece.bytes;
        }
    }
    const auto size = static_cast<std::size_t>(length);
    if (pieceBytes_.capacity() < kMaxPassPieceBytes) pieceBytes_.reserve(kMaxPassPieceBytes);
    if (pieceBytes_.size() + size > kMaxPassPieceBytes) return {};
    const std::size_t start = pieceBytes_.size();
    pieceBytes_.resize(start + size);  // within the room reserved: the views of earlier pieces stay
    if (readFullyAt(fd, pieceBytes_.data() + start, size, offset) < size) {
        pieceBytes_.resize(start);
        return {};
    }
    pieces_.push_back(Piece{fd, offset, std::string_view(pieceBytes_.data() + start, size)});
    return pieces_.back().bytes;
}

void PassCache::keepEntries(std::uint64_t readAt, std::string_view directoryPath, std::vector<DirectoryEntry> entries) {
    keep(entries_, kMaxKept, readAt, directoryPath, std::move(entries));
}

void PassCache::keepCatalogue(std::uint64_t readAt, std::string body) {
    keep(catalogues_, kMaxKept, readAt, {}, std::move(body));
}

}  // namespace defview

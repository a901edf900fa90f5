#include "core/pass_cache.hpp"

#include <utility>

namespace defview {

namespace {

// A pass rarely names more than a few paths; a short list beats a map here.
constexpr std::size_t kMaxKept = 16;

}  // namespace

bool mayShare(std::uint64_t requestReadAt, std::uint64_t valueMadeAt, bool samePass) {
    return samePass && requestReadAt <= valueMadeAt;
}

void PassCache::endPass() {
    ++pass_;
    opens_.clear();
    entries_.clear();
    catalogues_.clear();
}

template <typename Value>
const Value* PassCache::find(const std::vector<Slot<Value>>& slots, std::uint64_t readAt, std::string_view key) const {
    for (const Slot<Value>& slot : slots) {
        if (slot.key == key && mayShare(readAt, slot.madeAt, slot.pass == pass_)) return &slot.value;
    }
    return nullptr;
}

template <typename Value>
void PassCache::keep(std::vector<Slot<Value>>& slots, std::uint64_t readAt, std::string_view key, Value value) {
    Slot<Value> made{std::string(key), readClock_, pass_, std::move(value)};
    // A slot that this request could not take gives way first: the requests it can still serve
    // were read earlier, and most of them are answered by now.
    for (Slot<Value>& slot : slots) {
        if (slot.key == key || !mayShare(readAt, slot.madeAt, slot.pass == pass_)) {
            slot = std::move(made);
            return;
        }
    }
    if (slots.size() < kMaxKept) slots.push_back(std::move(made));
}

const SharedOpen* PassCache::findOpen(std::uint64_t readAt, std::string_view path) const {
    return find(opens_, readAt, path);
}

const std::vector<DirectoryEntry>* PassCache::findEntries(std::uint64_t readAt, std::string_view directoryPath) const {
    return find(entries_, readAt, directoryPath);
}

const std::string* PassCache::findCatalogue(std::uint64_t readAt) const { return find(catalogues_, readAt, {}); }

void PassCache::keepOpen(std::uint64_t readAt, std::string_view path, SharedOpen open) {
    keep(opens_, readAt, path, std::move(open));
}

void PassCache::keepEntries(std::uint64_t readAt, std::string_view directoryPath, std::vector<DirectoryEntry> entries) {
    keep(entries_, readAt, directoryPath, std::move(entries));
}

void PassCache::keepCatalogue(std::uint64_t readAt, std::string body) { keep(catalogues_, readAt, {}, std::move(body)); }

}  // namespace defview

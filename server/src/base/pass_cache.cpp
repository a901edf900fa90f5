#include "base/pass_cache.hpp"

#include <string>
#include <vector>

namespace defview {

namespace {

// A pass rarely names more than a few paths; a short list beats a map here.
constexpr std::size_t kMaxShared = 16;

struct Entry {
    std::string path;
    std::uint64_t madeAt = 0;  // the read clock when it was made
    SharedOpen open;
};

struct ValueEntry {
    std::string key;  // kind, NUL, path
    std::uint64_t madeAt = 0;
    std::shared_ptr<const void> value;
};

std::string valueKey(std::string_view kind, std::string_view path) {
    std::string key(kind);
    key.push_back('\0');
    key.append(path);
    return key;
}

struct PassState {
    std::uint64_t readClock = 0;
    std::uint64_t servingStamp = 0;  // 0: no request is being served
    std::vector<Entry> entries;
    std::vector<ValueEntry> values;
};

thread_local PassState pass;

}  // namespace

std::uint64_t noteRequestBytesRead() { return ++pass.readClock; }

void beginServing(std::uint64_t stamp) { pass.servingStamp = stamp == 0 ? 1 : stamp; }

void endServing() { pass.servingStamp = 0; }

bool sharingActive() { return pass.servingStamp != 0; }

void endPass() {
    pass.entries.clear();
    pass.values.clear();
}

const SharedOpen* findSharedOpen(std::string_view path) {
    if (pass.servingStamp == 0) return nullptr;
    for (const Entry& entry : pass.entries) {
        if (entry.madeAt >= pass.servingStamp && entry.path == path) return &entry.open;
    }
    return nullptr;
}

void shareOpen(std::string_view path, SharedOpen open) {
    if (pass.servingStamp == 0) return;
    // An entry made before this request's bytes were read gives way first: the requests it can
    // still serve were read earlier, and most of them are answered by now.
    for (Entry& entry : pass.entries) {
        if (entry.madeAt < pass.servingStamp || entry.path == path) {
            entry = Entry{std::string(path), pass.readClock, std::move(open)};
            return;
        }
    }
    if (pass.entries.size() >= kMaxShared) return;
    pass.entries.push_back(Entry{std::string(path), pass.readClock, std::move(open)});
}

}  // namespace defview

namespace defview {

std::shared_ptr<const void> findSharedValue(std::string_view kind, std::string_view path) {
    if (pass.servingStamp == 0 || pass.values.empty()) return nullptr;
    const std::string key = valueKey(kind, path);
    for (const ValueEntry& entry : pass.values) {
        if (entry.madeAt >= pass.servingStamp && entry.key == key) return entry.value;
    }
    return nullptr;
}

void shareValue(std::string_view kind, std::string_view path, std::shared_ptr<const void> value) {
    if (pass.servingStamp == 0) return;
    std::string key = valueKey(kind, path);
    for (ValueEntry& entry : pass.values) {
        if (entry.madeAt < pass.servingStamp || entry.key == key) {
            entry = ValueEntry{std::move(key), pass.readClock, std::move(value)};
            return;
        }
    }
    if (pass.values.size() >= kMaxShared) return;
    pass.values.push_back(ValueEntry{std::move(key), pass.readClock, std::move(value)});
}

}  // namespace defview

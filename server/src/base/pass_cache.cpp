#include "base/pass_cache.hpp"

#include <string>
#include <vector>

namespace defview {

namespace {

// A pass rarely names more than a few paths; a short list beats a map here.
constexpr std::size_t kMaxShared = 16;

// One thing shared within the pass, under its key (a path, or kind NUL path for other values).
template <typename Value>
struct Shared {
    std::string key;
    std::uint64_t madeAt = 0;  // the read clock when it was made
    Value value;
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
    std::vector<Shared<SharedOpen>> opens;
    std::vector<Shared<std::shared_ptr<const void>>> values;
};

thread_local PassState pass;

// What the current request may take: made after its bytes were read.
template <typename Value>
const Value* findShared(const std::vector<Shared<Value>>& list, std::string_view key) {
    if (pass.servingStamp == 0) return nullptr;
    for (const Shared<Value>& entry : list) {
        if (entry.madeAt >= pass.servingStamp && entry.key == key) return &entry.value;
    }
    return nullptr;
}

template <typename Value>
void share(std::vector<Shared<Value>>& list, std::string key, Value value) {
    if (pass.servingStamp == 0) return;
    // An entry made before this request's bytes were read gives way first: the requests it can
    // still serve were read earlier, and most of them are answered by now.
    for (Shared<Value>& entry : list) {
        if (entry.madeAt < pass.servingStamp || entry.key == key) {
            entry = Shared<Value>{std::move(key), pass.readClock, std::move(value)};
            return;
        }
    }
    if (list.size() >= kMaxShared) return;
    list.push_back(Shared<Value>{std::move(key), pass.readClock, std::move(value)});
}

}  // namespace

std::uint64_t noteRequestBytesRead() { return ++pass.readClock; }

void beginServing(std::uint64_t stamp) { pass.servingStamp = stamp == 0 ? 1 : stamp; }

void endServing() { pass.servingStamp = 0; }

bool sharingActive() { return pass.servingStamp != 0; }

void endPass() {
    pass.opens.clear();
    pass.values.clear();
}

const SharedOpen* findSharedOpen(std::string_view path) { return findShared(pass.opens, path); }

void shareOpen(std::string_view path, SharedOpen open) {
    if (pass.servingStamp == 0) return;
    share(pass.opens, std::string(path), std::move(open));
}

std::shared_ptr<const void> findSharedValue(std::string_view kind, std::string_view path) {
    if (pass.servingStamp == 0 || pass.values.empty()) return nullptr;
    const std::shared_ptr<const void>* value = findShared(pass.values, valueKey(kind, path));
    return value == nullptr ? nullptr : *value;
}

void shareValue(std::string_view kind, std::string_view path, std::shared_ptr<const void> value) {
    if (pass.servingStamp == 0) return;
    share(pass.values, valueKey(kind, path), std::move(value));
}

}  // namespace defview

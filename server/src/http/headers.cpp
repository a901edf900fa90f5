/*
 * Compares and canonicalises header text and implements HeaderMap, the ordered list of headers.
 * The live headers are the first count_ elements of entries_; elements past them are spent, kept
 * so that their strings' room serves a later add. The map compares names exactly, so callers must
 * use one spelling for a name throughout.
 */
#include "http/headers.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace defview {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

void canonicalizeHeaderNameInPlace(char* data, std::size_t size) {
    bool upper = true;
    for (std::size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
        data[i] = c;
        // Any byte but '-' ends the upper-case position, even one that is no letter: "x-1a"
        // becomes "X-1a".
        upper = c == '-';
    }
}

std::string canonicalHeaderName(std::string_view name) {
    std::string result(name);
    canonicalizeHeaderNameInPlace(result.data(), result.size());
    return result;
}

bool headerValueHasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        // Without a comma, substr takes all that is left, and the loop stops after this item. An
        // item must equal the token as a whole, so one with parameters does not match.
        std::string_view item = trimBlanks(value.substr(0, comma));
        if (equalsIgnoreCase(item, token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Room for the few headers a response carries, taken once instead of growing step by step.
constexpr std::size_t kUsualHeaderCount = 8;

// Copies the headers one by one, so the copy does not take over the other map's spent entries.
HeaderMap::HeaderMap(const HeaderMap& other) { addAll(other); }

HeaderMap& HeaderMap::operator=(const HeaderMap& other) {
    // Assigning a map to itself would otherwise clear the headers before they are copied.
    if (this != &other) {
        clear();
        addAll(other);
    }
    return *this;
}

HeaderMap::HeaderMap(HeaderMap&& other) noexcept : entries_(std::move(other.entries_)), count_(other.count_) {
    other.entries_.clear();
    // The count has to fall with the entries; a stale one would break the rule that count_ is at
    // most entries_.size().
    other.count_ = 0;
}

HeaderMap& HeaderMap::operator=(HeaderMap&& other) noexcept {
    if (this != &other) {
        entries_.swap(other.entries_);
        count_ = other.count_;
        other.count_ = 0;  // it keeps the room this one had
    }
    return *this;
}

// Removes every header of this name and puts the new one at the end, so a replaced header can
// change its place.
void HeaderMap::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void HeaderMap::add(std::string_view name, std::string_view value) {
    // A spent entry is overwritten first, and assign can then reuse the room of its strings.
    if (count_ < entries_.size()) {
        entries_[count_].first.assign(name);
        entries_[count_].second.assign(value);
    } else {
        if (entries_.capacity() == 0) entries_.reserve(kUsualHeaderCount);
        entries_.emplace_back(std::string(name), std::string(value));
    }
    ++count_;
}

void HeaderMap::addAll(const HeaderMap& other) {
    for (const Entry& entry : other.entries()) add(entry.first, entry.second);
}

void HeaderMap::remove(std::string_view name) {
    keepWhere([name](const Entry& e) { return e.first != name; });
}

// Keeps the order of the headers that stay. Removing A from A, B, C swaps to B, A, C and then to
// B, C, A, with count_ 2 and A spent.
template <typename Keeps>
void HeaderMap::keepWhere(Keeps keeps) {
    // The entries taken out change places with the ones after them, so their room stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (!keeps(entries_[i])) continue;
        if (kept != i) entries_[kept].swap(entries_[i]);
        ++kept;
    }
    count_ = kept;
}

bool HeaderMap::has(std::string_view name) const {
    const std::span<const Entry> set = entries();
    return std::any_of(set.begin(), set.end(), [name](const Entry& e) { return e.first == name; });
}

std::string_view HeaderMap::get(std::string_view name) const {
    for (const Entry& e : entries()) {
        if (e.first == name) return e.second;
    }
    return {};
}

std::size_t HeaderMap::roomBytes() const {
    std::size_t bytes = entries_.capacity() * sizeof(Entry);
    // Walks entries_ and not just the live part, because spent entries hold memory too.
    for (const Entry& e : entries_) bytes += e.first.capacity() + e.second.capacity();
    return bytes;
}

// Order counts: the same headers added in another order compare unequal.
bool HeaderMap::operator==(const HeaderMap& other) const {
    const std::span<const Entry> mine = entries();
    const std::span<const Entry> theirs = other.entries();
    return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

}  // namespace defview

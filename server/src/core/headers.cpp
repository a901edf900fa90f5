/*
 * Compares and normalizes header names, searches comma-separated values and keeps the response
 * headers. The free functions ignore ASCII case, but HeaderMap compares names exactly, so a name
 * must already be canonical to be found. Entries sit in one vector, and lookups scan it from the
 * front.
 */
#include "core/headers.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace defview {

namespace {

}  // namespace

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
        // A dash makes the next letter upper case, so "x-REQUEST-id" becomes "X-Request-Id".
        upper = c == '-';
    }
}

std::string canonicalHeaderName(std::string_view name) {
    std::string result(name);
    canonicalizeHeaderNameInPlace(result.data(), result.size());
    return result;
}

// Whole items are compared, not substrings: in "keep-alive, Close" the token "close" matches the
// second item after trimming, while "alive" matches nothing.
bool headerValueHasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string_view item = trimBlanks(value.substr(0, comma));
        if (equalsIgnoreCase(item, token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Room for the few headers a response carries, taken once instead of growing step by step.
constexpr std::size_t kUsualHeaderCount = 8;

void HeaderMap::set(std::string_view name, std::string_view value) {
    // Removing first drops every duplicate, and the new entry goes to the end rather than taking
    // the old position.
    remove(name);
    add(name, value);
}

void HeaderMap::setMade(std::string_view name, std::string value) {
    remove(name);
    if (entries_.capacity() == 0) entries_.reserve(kUsualHeaderCount);
    entries_.emplace_back(std::string(name), std::move(value));
}

void HeaderMap::add(std::string_view name, std::string_view value) {
    if (entries_.capacity() == 0) entries_.reserve(kUsualHeaderCount);
    entries_.emplace_back(std::string(name), std::string(value));
}

void HeaderMap::addAll(HeaderMap&& other) {
    // An empty map takes over the whole vector instead of moving entry by entry.
    if (entries_.empty()) {
        entries_ = std::move(other.entries_);
        return;
    }
    for (Entry& entry : other.entries_) entries_.push_back(std::move(entry));
}

void HeaderMap::remove(std::string_view name) {
    std::erase_if(entries_, [name](const Entry& e) { return e.first == name; });
}

bool HeaderMap::has(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [name](const Entry& e) { return e.first == name; });
}

std::string_view HeaderMap::get(std::string_view name) const {
    for (const Entry& e : entries_) {
        if (e.first == name) return e.second;
    }
    // An absent name and an empty value look the same here; has() tells them apart.
    return {};
}

}  // namespace defview

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace defview {

// "content-TYPE" -> "Content-Type": first letter and every letter after '-' upper case.
std::string canonicalHeaderName(std::string_view name);
void canonicalizeHeaderNameInPlace(char* data, std::size_t size);

// ASCII comparison without regard to letter case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Case-insensitive search for a comma-separated token ("close", "keep-alive").
bool headerValueHasToken(std::string_view value, std::string_view token);

// A request header field: views into the connection's input buffer, name canonical.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};

// The response header set. Names are given in canonical form by the callers; each name maps to
// its values in the order added. Iteration order is insertion order. Cleared, it keeps the room
// of its entries' texts: a set kept from one answer to the next allocates nothing once the texts
// of its usual headers have fit once.
class HeaderMap {
public:
    using Entry = std::pair<std::string, std::string>;

    HeaderMap() = default;
    HeaderMap(const HeaderMap& other);
    HeaderMap& operator=(const HeaderMap& other);
    HeaderMap(HeaderMap&& other) noexcept;
    HeaderMap& operator=(HeaderMap&& other) noexcept;

    void set(std::string_view name, std::string_view value);  // replaces every value of name
    void add(std::string_view name, std::string_view value);
    void addAll(const HeaderMap& other);  // every entry of `other`, after the present ones
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    std::string_view get(std::string_view name) const;  // first value, "" when absent
    std::span<const Entry> entries() const { return {entries_.data(), count_}; }
    void clear() { count_ = 0; }
    // The bytes it holds: its entries, set or kept, with the room of their texts.
    std::size_t roomBytes() const;
    bool operator==(const HeaderMap& other) const;

private:
    template <typename Keeps>
    void keepWhere(Keeps keeps);

    // The first count_ are the set; the ones after keep their room for the next entries.
    std::vector<Entry> entries_;
    std::size_t count_ = 0;
};

}  // namespace defview

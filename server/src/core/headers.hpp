#pragma once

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
// its values in the order added. Iteration order is insertion order.
class HeaderMap {
public:
    using Entry = std::pair<std::string, std::string>;

    void set(std::string_view name, std::string_view value);  // replaces every value of name
    void setMade(std::string_view name, std::string value);   // set(), taking the text made for it
    void add(std::string_view name, std::string_view value);
    void addAll(HeaderMap&& other);  // every entry of `other`, moved, after the present ones
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    std::string_view get(std::string_view name) const;  // first value, "" when absent
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
    bool operator==(const HeaderMap&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace defview

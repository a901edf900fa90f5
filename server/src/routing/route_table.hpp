#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "routing/handler.hpp"

namespace defview {

// Lets the exact index be probed with a string_view, without building a string per request.
struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Patterns ending in '/' match their subtree, others exactly one path. Filled at start-up, then
// only read, so lookups take no lock.
class RouteTable {
public:
    // A faulty route (empty pattern, no handler, duplicate) is a program fault: it throws ProgramFault.
    void addRoute(std::string pattern, Handler handler);

    // The handler for a decoded path, or nullptr.
    const Handler* lookup(std::string_view path) const;
    bool isPattern(std::string_view path) const;
    // Whether `path` with a "/" after it is a pattern, without making that text.
    bool isPatternWithSlash(std::string_view path) const;

private:
    struct Entry {
        std::string pattern;
        Handler handler;
    };
    std::vector<Entry> entries_;                 // registration order
    std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> exact_;
    std::vector<std::size_t> subtrees_;           // longest pattern first
};

}  // namespace defview

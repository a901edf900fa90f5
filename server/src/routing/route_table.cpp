/*
 * Keeps the routes and finds the handler for a path: an exact pattern wins, then the longest
 * pattern ending in "/" that the path starts with. exact_ and subtrees_ hold indexes into
 * entries_, and addRoute() keeps subtrees_ sorted from long to short, which lookup() relies on.
 */
#include "routing/route_table.hpp"

#include <algorithm>

#include "base/result.hpp"

namespace defview {

void RouteTable::addRoute(std::string pattern, Handler handler) {
    if (pattern.empty()) throw ProgramFault("http: invalid pattern");
    if (!handler) throw ProgramFault("http: nil handler");
    if (exact_.count(pattern) != 0) throw ProgramFault("http: multiple registrations for " + pattern);
    const std::size_t index = entries_.size();
    const bool subtree = pattern.back() == '/';
    // The pattern is entered here before the next line moves it away.
    exact_.emplace(pattern, index);
    entries_.push_back(Entry{std::move(pattern), std::move(handler)});
    if (subtree) {
        // After the entries of equal length, before the shorter ones.
        const std::size_t length = entries_[index].pattern.size();
        // With "/a/b/", "/a/" and "/" present, a new "/cd/" of length 4 goes in front of "/a/".
        auto position = std::find_if(subtrees_.begin(), subtrees_.end(),
                                     [&](std::size_t i) { return entries_[i].pattern.size() < length; });
        subtrees_.insert(position, index);
    }
}

bool RouteTable::isPattern(std::string_view path) const {
    return exact_.find(path) != exact_.end();
}

bool RouteTable::isPatternWithSlash(std::string_view path) const {
    // The patterns that end in "/" are the subtrees.
    return std::any_of(subtrees_.begin(), subtrees_.end(), [&](std::size_t i) {
        const std::string& pattern = entries_[i].pattern;
        // Compares size and prefix, so no string with the slash added is built.
        return pattern.size() == path.size() + 1 && pattern.starts_with(path);
    });
}

const Handler* RouteTable::lookup(std::string_view path) const {
    auto found = exact_.find(path);
    if (found != exact_.end()) return &entries_[found->second].handler;
    for (std::size_t i : subtrees_) {
        const std::string& pattern = entries_[i].pattern;
        // The first match is the longest. "/docs/" takes "/docs/x" but not "/docs", which is too
        // short to match.
        if (path.substr(0, pattern.size()) == pattern) return &entries_[i].handler;
    }
    return nullptr;
}

}  // namespace defview

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/request.hpp"
#include "core/response_writer.hpp"

namespace defview {

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// Lets the exact index be probed with a string_view, without building a string per request.
struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Patterns ending in '/' match their subtree, others exactly one path. Filled at start-up, then
// only read, so lookups take no lock.
class RouteTable {
public:
    // A faulty route (empty pattern, no handler, duplicate) is a program fault: the process stops.
    void addRoute(std::string pattern, Handler handler);

    // The handler for a decoded path, or nullptr.
    const Handler* lookup(std::string_view path) const;
    bool isPattern(std::string_view path) const;

private:
    struct Entry {
        std::string pattern;
        Handler handler;
    };
    std::vector<Entry> entries_;                 // registration order
    std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> exact_;
    std::vector<std::size_t> subtrees_;           // longest pattern first
};

// Picks one handler for the request and runs it, answering "*" targets and non-canonical paths
// by itself.
void dispatchRequest(const RouteTable& routes, ResponseWriter& writer, const Request& request);

// The plain-text refusal: Content-Type text/plain, nosniff, the status, the message and a line feed.
void sendError(ResponseWriter& writer, std::string_view message, int status);

// The redirect answer with Location, and for GET a short HTML body linking to the target.
void sendRedirect(ResponseWriter& writer, const Request& request, std::string_view target, int status);

// Rooted, lexically clean form of a request path, keeping a trailing '/'.
std::string canonicalPath(std::string_view path);

}  // namespace defview

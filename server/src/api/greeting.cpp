#include "api/greeting.hpp"

#include <string>
#include <string_view>

#include "base/log.hpp"

namespace defview {

namespace {

constexpr std::string_view kGreeting = "<h1>Welcome to my web server!</h1>";

}  // namespace

void apiHandler(ResponseWriter& writer, const Request& request) {
    const std::string& apiPath = request.path;
    logLine("fetch api: \"" + escapeControlBytes(apiPath) + "\"");
    // One write, outcome ignored: a client that has gone needs no answer. The type is sniffed.
    writer.write(kGreeting);
}

}  // namespace defview

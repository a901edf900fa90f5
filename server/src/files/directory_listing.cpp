#include "files/directory_listing.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "core/fixed_answers.hpp"
#include "base/log.hpp"

namespace defview {

std::string listingLink(std::string_view name) {
    if (name == "*") return "*";
    std::string link = percentEncodePath(name);
    std::size_t colon = link.find(':');
    if (colon != std::string::npos && link.find('/') > colon) link.insert(0, "./");
    return link;
}

std::string listingBody(const std::vector<DirectoryEntry>& entries) {
    std::string body = "<pre>\n";
    for (const DirectoryEntry& entry : entries) {
        std::string name = entry.name;
        if (entry.isDirectory) name.push_back('/');
        body.append("<a href=\"").append(listingLink(name)).append("\">");
        body.append(htmlEscape(name)).append("</a>\n");
    }
    body.append("</pre>\n");
    return body;
}

void sendDirectoryListing(ResponseWriter& writer, const Request&, File& directory) {
    Result<std::vector<DirectoryEntry>> read = directory.readDirectory();
    if (!read.ok()) {
        logLine("http: error reading directory: " + escapeControlBytes(read.failure().text));
        sendError(writer, "Error reading directory", 500);
        return;
    }
    std::vector<DirectoryEntry>& entries = read.value();
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    writer.header().set("Content-Type", "text/html; charset=utf-8");
    writer.write(listingBody(entries));
}

}  // namespace defview

/*
 * Builds the HTML page that lists a directory: listingReply reads the entries, sorts them and has
 * listingBody write one link per entry, whose href comes from listingLink and whose text is
 * HTML-escaped.
 */
#include "files/directory_listing.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "http/path_text.hpp"
#include "reads/request_reads.hpp"

namespace defview {

std::string listingLink(std::string_view name) {
    if (name == "*") return "*";
    std::string link = percentEncodePath(name);
    guardSchemeLikeStart(link);
    return link;
}

std::string listingBody(const std::vector<DirectoryEntry>& entries) {
    std::string body = "<pre>\n";
    for (const DirectoryEntry& entry : entries) {
        std::string name = entry.name;
        // The slash goes on before the link is made, so href and text both carry it: a directory
        // "sub" links to "sub/".
        if (entry.isDirectory) name.push_back('/');
        body.append("<a href=\"").append(listingLink(name)).append("\">");
        body.append(htmlEscape(name)).append("</a>\n");
    }
    body.append("</pre>\n");
    return body;
}

Reply listingReply(const Request& request, File& directory, Reply reply) {
    FileResult<std::vector<DirectoryEntry>> read = readDirectoryForRequest(request, directory);
    if (!read.ok()) {
        logLine("http: error reading directory: " + escapeControlBytes(failureText(read.error(), directory.path())));
        return refusedReply(std::move(reply), "Error reading directory", 500);
    }
    std::vector<DirectoryEntry>& entries = read.value();
    // Sorting compares the bare names, before listingBody adds slashes: a directory "a" comes
    // before "a.txt", though "a/" would come after it.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    reply.headers.set("Content-Type", "text/html; charset=utf-8");
    reply.body.kind = ReplyBody::Kind::text;
    reply.body.text = listingBody(entries);
    return reply;
}

}  // namespace defview

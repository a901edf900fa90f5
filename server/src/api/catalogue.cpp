#include "api/catalogue.hpp"

#include <algorithm>

#include "api/json_reader.hpp"
#include "api/json_writer.hpp"
#include "base/file.hpp"
#include "base/log.hpp"
#include "base/system_error.hpp"
#include "http/tagged_body.hpp"
#include "reads/request_reads.hpp"
#include "routing/fixed_answers.hpp"

namespace defview {

namespace {

constexpr std::string_view kDataFolder = "data/";
constexpr std::string_view kCataloguedExtension = ".json";
constexpr std::string_view kServerErrorMessage = "500 Internal Server Error";

const oTemplate& viewTemplate() {
    static const oTemplate descriptor{"template", "QUORVEXREFERENCE:Mustache", "template/quorvex_view.must"};
    return descriptor;
}

void appendMember(std::string& out, std::string_view key, std::string_view text) {
    appendJsonString(out, key);
    out.push_back(':');
    appendJsonString(out, text);
}

void appendTemplate(std::string& out, const oTemplate& item) {
    out.push_back('{');
    appendMember(out, "extension", item.Extension);
    out.push_back(',');
    appendMember(out, "renderer", item.Renderer);
    out.push_back(',');
    appendMember(out, "url", item.Url);
    out.push_back('}');
}

void appendDefinition(std::string& out, const Definition& item) {
    out.push_back('{');
    appendMember(out, "fileName", item.FileName);
    out.push_back(',');
    appendMember(out, "describe", item.Describe);
    out.push_back('}');
}

template <typename Item, typename AppendItem>
void appendList(std::string& out, const std::vector<Item>& items, AppendItem appendItem) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        appendItem(out, items[i]);
    }
    out.push_back(']');
}

// A broken folder or data file is this request's failure, not the server's: log what to fix and
// answer 500.
void refuse(ResponseWriter& writer, std::string_view logMessage) {
    logLine(logMessage);
    sendError(writer, kServerErrorMessage, 500);
}

// The folder's entries but "." and "..", sorted by their bytes: std::string compares them as
// unsigned char, so "B.json" < "a.json" < "a.json.bak".
FileResult<std::vector<DirectoryEntry>> listFolder(const Request& request, const std::string& folder) {
    FileResult<File> opened = openForRequest(request, folder);
    if (!opened.ok()) return opened.error();
    FileResult<std::vector<DirectoryEntry>> entries = readDirectoryForRequest(request, opened.value());
    if (!entries.ok()) return entries;
    std::sort(entries.value().begin(), entries.value().end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

std::string encodeDirectoryList(const DirectoryList& list) {
    std::string out;
    out.append("{\"custom\":");
    appendList(out, list.Custom, appendTemplate);
    out.append(",\"files\":");
    appendList(out, list.Files, appendDefinition);
    out.push_back('}');
    return out;
}

void apiHandlerView(ResponseWriter& writer, const Request& request) {
    if (request.method != "GET") {
        sendError(writer, "Only GET requests are allowed!", 405);
        return;
    }
    writer.header().set("Content-Type", "application/json");
    // Requests read before a catalogue was built share it; a failed build is not shared, so each
    // request logs its failure.
    if (const std::string* built = sharedCatalogue(request)) {
        writeTaggedBody(writer, request, *built);
        return;
    }

    const std::string dataFolder(kDataFolder);
    FileResult<std::vector<DirectoryEntry>> listing = listFolder(request, dataFolder);
    if (!listing.ok()) {
        refuse(writer, escapeControlBytes(failureText(listing.error(), dataFolder)));
        return;
    }

    DirectoryList catalogue{{viewTemplate()}, {}};
    std::vector<Definition>& fileList = catalogue.Files;
    for (const DirectoryEntry& entry : listing.value()) {
        if (entry.isDirectory || !entry.name.ends_with(kCataloguedExtension)) continue;
        const std::string path = dataFolder + entry.name;
        // Closed once read: a catalogue holds one document open at a time, however many it lists.
        FileResult<std::string> content = readFileForRequest(request, path);
        if (!content.ok()) {
            // Gone since the listing (a save by rename) or a link to nothing (an editor's lock
            // file): not a document, and nothing to fix.
            if (content.error().kind == FailureKind::notFound) continue;
            refuse(writer, "error with file read " + escapeControlBytes(path) + ": " +
                            systemErrorText(content.error().code));
            return;
        }
        TitleReadResult read = readDocumentTitle(content.value());
        if (!read.ok()) {
            refuse(writer, "error with json read " + escapeControlBytes(path) + ": " + std::string(read.error().reason) +
                            " at offset " + std::to_string(read.error().offset));
            return;
        }
        if (read.value().kind != TitleKind::text) {
            refuse(writer, "error with json read " + escapeControlBytes(path) + ": \"title\" is missing or not a text");
            return;
        }
        fileList.push_back(Definition{entry.name, std::move(read.value().text)});
    }
    std::string built = encodeDirectoryList(catalogue);
    writeTaggedBody(writer, request, built);
    shareCatalogue(request, std::move(built));
}

}  // namespace defview

/*
 * Finds the media type for a file extension in a table built once, on the first lookup. The
 * built-in types go in first, then the type files in their listed order, each read line by line,
 * split into fields and turned into entries. A later entry replaces an earlier one for the same
 * extension, so the order of loading decides which type wins.
 */
#include "files/extension_table.hpp"

#include <mutex>

#include "base/lower_case.hpp"
#include "base/text.hpp"
#include "base/file.hpp"
#include "files/media_type.hpp"

namespace defview {

namespace {

// A longer line stops the reading of its type file; what came before it is kept.
constexpr std::size_t kMaxTypeLineLength = 64 * 1024;
constexpr std::size_t kTypeFileReadSize = 16 * 1024;

constexpr std::pair<const char*, const char*> kBuiltInTypes[] = {
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The fields are views into `line` and must not outlive its text. None is empty, which lets
// parseTypeLine call front() on them unchecked.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isAsciiSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isAsciiSpace(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// Calls `onLine` for each line; stops at the end, at a read failure or at an overlong line.
template <typename OnLine>
void readLines(File& file, OnLine onLine) {
    std::string line;
    char block[kTypeFileReadSize];
    for (;;) {
        FileResult<std::size_t> got = file.read(block, sizeof block);
        if (!got.ok() || got.value() == 0) break;
        std::string_view data(block, got.value());
        while (!data.empty()) {
            std::size_t end = data.find('\n');
            std::string_view piece = data.substr(0, end);
            // Counts what earlier blocks left in `line`, so a line spread over several blocks
            // meets the same limit. The overlong line itself is never handed on.
            if (line.size() + piece.size() > kMaxTypeLineLength) return;
            line.append(piece);
            // No newline in the rest of this block: the piece stays in `line` and the next block
            // continues it.
            if (end == std::string_view::npos) break;
            onLine(line);
            line.clear();
            data.remove_prefix(end + 1);
        }
    }
    // The last line may end without a newline.
    if (!line.empty()) onLine(line);
}

}  // namespace

// Adding ".Z" sets both ".Z" and ".z", replacing a type that ".z" already had.
void ExtensionTable::add(std::string_view extension, std::string_view mediaType) {
    types_[std::string(extension)] = std::string(mediaType);
    types_[lowerCase(extension)] = std::string(mediaType);
}

// The exact spelling wins over the lower-case one: ".PNG" finds ".png" only when ".PNG" has no
// entry. The result is a view into the table, empty when nothing is found.
std::string_view ExtensionTable::lookup(std::string_view extension) const {
    if (extension.empty()) return {};
    auto found = types_.find(std::string(extension));
    if (found == types_.end()) found = types_.find(lowerCase(extension));
    if (found == types_.end()) return {};
    return found->second;
}

// "text/html html htm # old" gives ".html" and ".htm"; a field beginning with '#' ends the list. A
// line without extensions or with an unparseable type gives nothing.
std::vector<std::pair<std::string, std::string>> parseTypeLine(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() < 2 || fields[0].front() == '#') return entries;
    MediaType media;
    if (!parseMediaType(fields[0], media)) return entries;
    std::string type = storedType(fields[0], media);
    for (std::size_t i = 1; i < fields.size() && fields[i].front() != '#'; ++i) {
        entries.emplace_back("." + std::string(fields[i]), type);
    }
    return entries;
}

const std::vector<std::string>& defaultTypeFiles() {
    static const std::vector<std::string> files = {"/etc/mime.types", "/etc/apache2/mime.types",
                                                   "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"};
    return files;
}

ExtensionTable buildExtensionTable(const std::vector<std::string>& typeFiles) {
    ExtensionTable table;
    for (const auto& [extension, type] : kBuiltInTypes) table.add(extension, type);
    for (const std::string& path : typeFiles) {
        FileResult<File> opened = openForReading(path);
        // A type file that cannot be opened is skipped, so the built-in types remain even if none
        // can be read.
        if (!opened.ok()) continue;
        readLines(opened.value(), [&](std::string_view line) {
            for (const auto& [extension, type] : parseTypeLine(line)) table.add(extension, type);
        });
    }
    return table;
}

std::string_view lookupExtensionType(std::string_view extension) {
    static std::once_flag built;
    static ExtensionTable table;
    // Threads arriving during the build wait for it. Nothing changes the table afterwards, so
    // lookups need no lock and returned views stay valid, but later edits to the type files go
    // unseen.
    std::call_once(built, [] { table = buildExtensionTable(defaultTypeFiles()); });
    return table.lookup(extension);
}

}  // namespace defview

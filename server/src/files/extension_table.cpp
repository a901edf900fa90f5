#include "files/extension_table.hpp"

#include <locale.h>

#include <cstdint>
#include <cwctype>
#include <mutex>

#include "files/file_system.hpp"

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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// --- media types: type "/" subtype *(";" attribute "=" value) ---

bool isTokenChar(char ch) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
        case '"': case '/': case '[': case ']': case '?': case '=':
            return false;
        default:
            return true;
    }
}

std::string_view takeToken(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isTokenChar(text[n])) ++n;
    std::string_view token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

// A quoted string with its quotes, or "" when it is not closed.
std::string_view takeQuoted(std::string_view& text) {
    std::size_t i = 1;
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') ++i;
        ++i;
    }
    if (i >= text.size()) return {};
    std::string_view quoted = text.substr(0, i + 1);
    text.remove_prefix(i + 1);
    return quoted;
}

struct MediaType {
    std::string_view type;
    std::string_view subtype;
    std::vector<std::pair<std::string_view, std::string_view>> parameters;  // as written
};

bool parseMediaType(std::string_view text, MediaType& out) {
    out.type = takeToken(text);
    if (out.type.empty() || text.empty() || text.front() != '/') return false;
    text.remove_prefix(1);
    out.subtype = takeToken(text);
    if (out.subtype.empty()) return false;
    std::vector<std::string> seen;
    while (!text.empty()) {
        if (text.front() != ';') return false;
        text.remove_prefix(1);
        if (text.empty()) break;  // a trailing ';' adds nothing
        std::string_view name = takeToken(text);
        if (name.empty() || text.empty() || text.front() != '=') return false;
        text.remove_prefix(1);
        std::string_view value = !text.empty() && text.front() == '"' ? takeQuoted(text) : takeToken(text);
        if (value.empty()) return false;
        std::string key = asciiLower(name);
        for (const std::string& other : seen) {
            if (other == key) return false;
        }
        seen.push_back(key);
        out.parameters.emplace_back(name, value);
    }
    return true;
}

// The type as the table keeps it: text types without a charset get UTF-8.
std::string storedType(std::string_view written, const MediaType& media) {
    if (asciiLower(media.type) != "text") return std::string(written);
    for (const auto& parameter : media.parameters) {
        if (asciiLower(parameter.first) == "charset") return std::string(written);
    }
    std::string out = asciiLower(media.type) + "/" + asciiLower(media.subtype);
    for (const auto& parameter : media.parameters) {
        out.append("; ").append(parameter.first).append("=").append(parameter.second);
    }
    out.append("; charset=utf-8");
    return out;
}

// --- Unicode lower case ---

// Used when the system has no UTF-8 character tables: Latin-1, Greek and Cyrillic capitals.
char32_t fallbackLower(char32_t c) {
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    bool pairedCyrillic = (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F);
    if (pairedCyrillic && c % 2 == 0) return c + 1;
    if (c >= 0x4C1 && c <= 0x4CE && c % 2 == 1) return c + 1;
    if (c == 0x4C0) return 0x4CF;
    return c;
}

char32_t unicodeLower(char32_t c) {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return fallbackLower(c);
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
}

// One UTF-8 sequence at `i`: its code point and length, or length 0 when the bytes are not one.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& point) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5) length = 0;
    if (length == 0 || i + length > text.size()) return 0;
    point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

void encodeUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (point >> 6)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
}

// --- type files ---

// Calls `onLine` for each line; stops at the end, at a read failure or at an overlong line.
template <typename OnLine>
void readLines(File& file, OnLine onLine) {
    std::string line;
    char block[kTypeFileReadSize];
    for (;;) {
        Result<std::size_t> got = file.read(block, sizeof block);
        if (!got.ok() || got.value() == 0) break;
        std::string_view data(block, got.value());
        while (!data.empty()) {
            std::size_t end = data.find('\n');
            std::string_view piece = data.substr(0, end);
            if (line.size() + piece.size() > kMaxTypeLineLength) return;
            line.append(piece);
            if (end == std::string_view::npos) break;
            onLine(line);
            line.clear();
            data.remove_prefix(end + 1);
        }
    }
    if (!line.empty()) onLine(line);
}

}  // namespace

void ExtensionTable::add(std::string_view extension, std::string_view mediaType) {
    types_[std::string(extension)] = std::string(mediaType);
    types_[lowerExtension(extension)] = std::string(mediaType);
}

std::string_view ExtensionTable::lookup(std::string_view extension) const {
    if (extension.empty()) return {};
    auto found = types_.find(std::string(extension));
    if (found == types_.end()) found = types_.find(lowerExtension(extension));
    if (found == types_.end()) return {};
    return found->second;
}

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

std::string lowerExtension(std::string_view extension) {
    bool ascii = true;
    for (char c : extension) {
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii) return asciiLower(extension);
    std::string out;
    out.reserve(extension.size());
    for (std::size_t i = 0; i < extension.size();) {
        char32_t point = 0;
        std::size_t length = decodeUtf8(extension, i, point);
        if (length == 0) {
            // Not UTF-8 here: the byte stays as it is.
            char c = extension[i];
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++i;
            continue;
        }
        encodeUtf8(unicodeLower(point), out);
        i += length;
    }
    return out;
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
        Result<File> opened = openForReading(path);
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
    std::call_once(built, [] { table = buildExtensionTable(defaultTypeFiles()); });
    return table.lookup(extension);
}

}  // namespace defview

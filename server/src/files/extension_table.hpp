#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace defview {

// File-name extension (dot included) to media type.
class ExtensionTable {
public:
    // Later entries replace earlier ones; each is kept under the extension as written and in
    // lower case.
    void add(std::string_view extension, std::string_view mediaType);

    // The type for the extension as given, else for its lower-case form; "" when unknown.
    std::string_view lookup(std::string_view extension) const;

private:
    std::unordered_map<std::string, std::string> types_;
};

// The system type files read after the built-in entries, in this order.
const std::vector<std::string>& defaultTypeFiles();

// The built-in entries, then every given type file that can be opened, in order.
ExtensionTable buildExtensionTable(const std::vector<std::string>& typeFiles);

// The entries one line of a type file gives: (".ext", type as stored), none for a comment, a short
// line or a media type that does not parse.
std::vector<std::pair<std::string, std::string>> parseTypeLine(std::string_view line);

// The process-wide table, built from the default type files on the first call.
std::string_view lookupExtensionType(std::string_view extension);

}  // namespace defview

// One line of a system type file: the entries it gives are well formed, and an extension table
// filled with them finds each one under its extension as written and in lower case.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/lower_case.hpp"
#include "files/extension_table.hpp"
#include "fuzz_check.hpp"

namespace {

bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto entries = defview::parseTypeLine(line);
    defview::ExtensionTable table;
    for (const auto& [extension, type] : entries) {
        fuzz::require(extension.size() >= 2 && extension.front() == '.', "an extension is a dot and a name");
        fuzz::require(extension[1] != '#', "a comment ends the extensions");
        fuzz::require(!type.empty() && type.find('/') != std::string_view::npos, "a type has a subtype");
        for (char c : extension) fuzz::require(!isFieldSpace(c), "an extension holds no white space");
        fuzz::require(type == entries.front().second, "every extension of a line gets the line's type");
        table.add(extension, type);
    }
    for (const auto& [extension, type] : entries) {
        fuzz::require(table.lookup(extension) == type, "an entry is found as written");
        fuzz::require(table.lookup(defview::lowerCase(extension)) == type, "an entry is found in lower case");
    }
    defview::lowerCase(line);
    return 0;
}

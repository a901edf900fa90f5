// The JSON reader over arbitrary documents: it never fails to answer, an error points inside the
// document, and a title it reports as text is well-formed UTF-8.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/json_reader.hpp"
#include "base/utf8.hpp"
#include "fuzz_check.hpp"

namespace {

bool wellFormed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = defview::wellFormedUtf8Length(text);
        if (length == 0) return false;
        fuzz::require(length <= 4 && length <= text.size(), "a UTF-8 character is 1 to 4 bytes of the text");
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const defview::TitleReadResult result = defview::readDocumentTitle(document);
    if (!result.ok()) {
        fuzz::require(result.error().offset <= size, "an error offset lies within the document");
        fuzz::require(!result.error().reason.empty(), "an error gives its reason");
    } else if (result.value().kind == defview::TitleKind::text) {
        fuzz::require(wellFormed(result.value().text), "a text title is well-formed UTF-8");
    } else {
        fuzz::require(result.value().text.empty(), "only a text title has text");
    }
    wellFormed(document);
    return 0;
}

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace defview {

// Arrays and objects nest at most this deep; the top-level value counts as one level.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Where reading a document stopped, and why. `reason` is a static text.
struct JsonError {
    std::string_view reason;
    std::size_t offset = 0;  // byte offset of the offending byte (the size for a cut-off document)
};

// What the top-level object said about its member "title" (the last occurrence wins).
enum class TitleKind {
    absent,  // no such member, or the document is only null
    text,    // a JSON string; its decoded text is in `title`
    other,   // a number, literal, array or object
};

struct DocumentTitle {
    TitleKind kind = TitleKind::absent;
    std::string text;  // for TitleKind::text: decoded, well-formed UTF-8
};

// The title, or where and why the document breaks a reading rule.
using TitleReadResult = Result<DocumentTitle, JsonError>;

// Validates the whole document and keeps the decoded top-level "title". The document must be one
// object (or null) with only JSON whitespace around it; every number must fit a double (too small
// ones count as zero); strings may hold ill-formed UTF-8, which decodes to U+FFFD per byte.
TitleReadResult readDocumentTitle(std::string_view document);

}  // namespace defview

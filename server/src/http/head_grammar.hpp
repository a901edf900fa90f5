#pragma once

// The grammar of a request head, line by line: what a line must look like, without the meaning
// of any field.

#include <cstddef>
#include <string_view>

#include "http/headers.hpp"
#include "http/request.hpp"

namespace defview {

// Token characters only, and at least one.
bool isToken(std::string_view text);

// Only the bytes a Host value may hold (letters, digits and !$%&'()*+,-.:;=[]_~).
bool isHostText(std::string_view value);

// A byte below 0x20 other than tab, or 0x7F.
bool hasControlByteOtherThanTab(std::string_view value);

// The request line, without its line end: method SP target SP "HTTP/" digit "." digit, split at
// the first two spaces. Fills method, version and the target's parts of `request`; false when
// the line breaks the grammar.
bool readRequestLine(std::string_view line, Request& request);

enum class FieldLine {
    field,      // `field` is filled
    malformed,  // no colon, or it starts with a blank (a folded line)
};

// The shape of a header line without its line end; `colon` is where the first colon stands.
FieldLine fieldLineShape(std::string_view line, std::size_t& colon);

// Reads a header line of `size` bytes at `line`. A name that is a token is canonicalised in place
// ("content-TYPE" -> "Content-Type"); one that is not (an empty one neither) stays as sent,
// `nameIsToken` false, to be refused once the head is complete. The value is trimmed of blanks.
FieldLine readFieldLine(char* line, std::size_t size, HeaderField& field, bool& nameIsToken);

}  // namespace defview

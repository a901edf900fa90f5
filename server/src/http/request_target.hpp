#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"

namespace defview {

// Reads a request target into `request`: target, path (percent-decoded), rawQuery, hasQuery,
// scheme and urlHost. The views point into `target`. False for a target no server may accept:
// empty, holding a control byte, neither origin form nor absolute form with "//", a bad escape.
// For CONNECT a target that does not begin with "/" is an authority (host and port).
bool parseRequestTarget(std::string_view target, std::string_view method, Request& request);

// "%" must be followed by two hexadecimal digits; every decoded byte is kept, NUL and '/'
// included; '+' stays '+'. Nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

// The same, into `out` (its capacity is reused); false when an escape is malformed.
bool percentDecodeInto(std::string_view text, std::string& out);

}  // namespace defview

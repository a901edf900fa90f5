#pragma once

#include <string>
#include <string_view>

namespace defview {

// Lexical cleaning of a slash-separated path: runs of '/' become one, "." elements go, ".." removes
// the element before it (and is dropped directly under the root, kept at the start of a relative
// path), no trailing '/'. The empty path becomes ".".
std::string cleanPath(std::string_view path);
// The same into `out`, which keeps its room; `path` must not be a view into `out`.
void cleanPathInto(std::string& out, std::string_view path);

// Whether the path has an element that is exactly "..", splitting at '/' and at '\'.
bool hasDotDotElement(std::string_view path);

// Letters, digits, - . _ ~ $ & + , / : ; = @ stay; every other byte becomes %XX (upper-case hex).
std::string percentEncodePath(std::string_view path);

// A relative reference whose first segment holds a colon would read as a URL of that scheme
// ("t:1"); "./" in front keeps it a path ("./t:1").
void guardSchemeLikeStart(std::string& reference);

// & < > " ' as &amp; &lt; &gt; &#34; &#39;; every other byte stays.
std::string htmlEscape(std::string_view text);

}  // namespace defview

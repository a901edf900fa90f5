// Path cleaning, the canonical request path, percent decoding and encoding, and the request target
// reader over arbitrary text. The invariants are the ones the file routes rely on to keep a
// request inside its root.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/path_text.hpp"
#include "http/request.hpp"
#include "http/request_target.hpp"
#include "routing/dispatch.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace defview;
using fuzz::require;

// No "." or ".." element and no empty element, except that `allowTrailingSlash` lets the last be
// empty; a rooted path's first element is the empty one before its "/".
bool elementsClean(std::string_view path, bool allowTrailingSlash) {
    // Without this early answer the root would fail when no trailing slash is allowed: start would
    // be 1, the size, and the loop would see one empty last element.
    if (path == "/") return true;
    // front() needs a non-empty path, which is why checkCanonicalPath tests for that before
    // calling.
    std::size_t start = path.front() == '/' ? 1 : 0;
    // The bound is inclusive so that a trailing "/" shows up as an empty last element. In "/a/"
    // the first round reads "a" and moves start to 3, which equals the size; the second reads the
    // empty element, accepted only with allowTrailingSlash.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view element = path.substr(start, end - start);
        const bool last = end == path.size();
        if (element.empty() && !(last && allowTrailingSlash)) return false;
        if (element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

void checkCleanPath(std::string_view path) {
    const std::string clean = cleanPath(path);
    require(!clean.empty(), "a cleaned path is never empty");
    require(cleanPath(clean) == clean, "cleaning is idempotent");
    if (!path.empty() && path.front() == '/') {
        require(clean.front() == '/', "a rooted path stays rooted");
        require(elementsClean(clean, false), "a rooted clean path has no empty, \".\" or \"..\" element");
    } else if (clean != ".") {
        // A relative path keeps its leading ".." elements only.
        std::string_view rest = clean;
        while (rest.substr(0, 3) == "../") rest.remove_prefix(3);
        // "../../a" leaves "a" to check. "../.." leaves "..", because the loop strips only a ".."
        // followed by "/"; that last one is still a leading element and must not reach
        // elementsClean, which refuses it.
        if (rest != "..") require(elementsClean(rest, false), "a relative clean path has nothing to clean after its leading \"..\"");
    }
    // A name cleaned under the root can never leave a directory joined in front of it.
    const std::string joined = cleanPath("/srv/root/" + cleanPath("/" + std::string(path)));
    // Rooting the name first absorbs its "..": "../../etc" becomes "/etc", then "/srv/root/etc". A
    // name that cleans to "/" gives "/srv/root" alone, hence the first case. The "/" ending the
    // prefix keeps a sibling such as "/srv/rootx" from passing.
    require(joined == "/srv/root" || joined.rfind("/srv/root/", 0) == 0, "a rooted name stays under its root");
}

void checkCanonicalPath(std::string_view path) {
    const std::string canonical = canonicalPath(path);
    require(!canonical.empty() && canonical.front() == '/', "a canonical path begins with \"/\"");
    require(elementsClean(canonical, true), "a canonical path has no empty, \".\" or \"..\" element");
    require(canonicalPath(canonical) == canonical, "the canonical path is idempotent");
    // The root is left out because its only "/" is not a trailing one: "/.." ends without a slash
    // and still comes out as "/".
    if (canonical != "/") {
        const bool slash = !path.empty() && path.back() == '/';
        require((canonical.back() == '/') == slash, "a trailing \"/\" is kept, and only then");
    }
}

void checkPercentCoding(std::string_view text) {
    const std::optional<std::string> decoded = percentDecode(text);
    // Text with a malformed escape decodes to nothing, which is a valid outcome with no further
    // checks here.
    if (decoded) {
        require(decoded->size() <= text.size(), "decoding never grows a text");
        // Old content makes a decoder that appends instead of replacing fail: "ab" would come out
        // as "staleab".
        std::string into = "stale";
        require(percentDecodeInto(text, into) && into == *decoded, "both decoders agree");
        if (text.find('%') == std::string_view::npos) require(*decoded == text, "a text without escapes stays");
    }
    const std::string encoded = percentEncodePath(text);
    for (char c : encoded) {
        const auto u = static_cast<unsigned char>(c);
        require(u > 0x20 && u < 0x7F && c != '?' && c != '#' && c != '"', "an encoded path is plain, safe ASCII");
    }
    const std::optional<std::string> back = percentDecode(encoded);
    // This holds only if a literal "%" is itself escaped; "%41" passed through unchanged would
    // decode to "A".
    require(back && *back == text, "encoding then decoding gives the text back");
}

void checkTarget(std::string_view target) {
    for (std::string_view method : {std::string_view("GET"), std::string_view("CONNECT")}) {
        Request request;
        // Arbitrary text is mostly no valid target, so a refusal just moves on to the next method.
        // The request is new in each round, so nothing carries over from GET to CONNECT.
        if (!parseRequestTarget(target, method, request)) continue;
        require(request.target == target, "the target is kept as sent");
        require(request.path.empty() || request.path == "*" || request.path.front() == '/' || method == "CONNECT",
                "a parsed path is rooted, \"*\" or absent");
        // The cast matters where char is signed: a byte from 0x80 up would be negative and be
        // taken for a control byte.
        for (char c : target) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a target has no control byte");
        if (method == "GET") checkCanonicalPath(request.path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkCleanPath(text);
    checkCanonicalPath(text);
    checkPercentCoding(text);
    checkTarget(text);
    // Decoding can create elements that the first pass saw as ordinary text: "%2e%2e/x" becomes
    // "../x". The path checks therefore run again on the decoded form.
    if (const std::optional<std::string> decoded = percentDecode(text)) {
        checkCleanPath(*decoded);
        checkCanonicalPath(*decoded);
    }
    return 0;
}

/*
 * Writes the answers that need no handler of their own: plain-text refusals, the 417 and
 * redirects. A redirect target that names a scheme or host is used as given; any other is resolved
 * against the request path, cleaned, and only then escaped for the Location header. Headers are
 * set before the status and the body throughout.
 */
#include "routing/fixed_answers.hpp"

#include <cctype>

#include "base/text.hpp"
#include "http/path_text.hpp"
#include "http/status_text.hpp"

namespace defview {

void setRefusalHeaders(HeaderMap& header) {
    header.set("Content-Type", "text/plain; charset=utf-8");
    header.set("X-Content-Type-Options", "nosniff");
}

void sendError(ResponseWriter& writer, std::string_view message, int status) {
    setRefusalHeaders(writer.header());
    writer.setStatus(status);
    // Two writes into the body buffer give the same body as one, without a string to build.
    writer.write(message);
    writer.write("\n");
}

void sendExpectationFailed(ResponseWriter& writer) {
    writer.header().set("Connection", "close");
    writer.setStatus(417);
}

namespace {

bool hasSchemeOrHost(std::string_view target) {
    // A scheme: a letter, then letters, digits, + - . up to ':'. A host: a leading "//".
    if (target.substr(0, 2) == "//") return true;
    // The cast matters: std::isalpha is undefined for a negative char, which a non-ASCII byte can
    // be.
    if (target.empty() || !std::isalpha(static_cast<unsigned char>(target.front()))) return false;
    // A colon counts only when scheme characters alone stand before it: "mailto:x" has a scheme,
    // while "docs/a:b" stops at the slash and is relative.
    for (char c : target) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string normaliseRelativeTarget(std::string_view requestPath, std::string_view target) {
    std::string absolute;
    if (target.empty() || target.front() != '/') {
        if (requestPath.empty()) {
            absolute = "/";
        } else {
            // Keeps the directory of the request path: from "/a/b", target "c?x=1" gives
            // "/a/c?x=1". Without a slash, rfind() gives npos, which wraps to 0 when 1 is added,
            // and nothing is kept.
            absolute.assign(requestPath.substr(0, requestPath.rfind('/') + 1));
        }
    }
    absolute.append(target);
    std::string query;
    // The query is cut off before cleaning, so that slashes and dots inside it stay as they are.
    std::size_t questionMark = absolute.find('?');
    if (questionMark != std::string::npos) {
        query = absolute.substr(questionMark);
        absolute.resize(questionMark);
    }
    const bool trailingSlash = !absolute.empty() && absolute.back() == '/';
    std::string cleaned = cleanPath(absolute);
    if (trailingSlash && cleaned != "/") cleaned.push_back('/');
    return cleaned + query;
}

// Works byte by byte, so the two bytes C3 A9 become "%c3%a9". ASCII passes unchanged, and an
// existing "%20" is not encoded twice.
std::string escapeNonAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            appendPercentByte(out, c, HexCase::lower);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace

void sendRedirect(ResponseWriter& writer, const Request& request, std::string_view target, int status) {
    std::string location =
        hasSchemeOrHost(target) ? std::string(target) : normaliseRelativeTarget(request.path, target);
    HeaderMap& header = writer.header();
    // Read before this function sets a type itself. A caller that chose its own Content-Type gets
    // no HTML body; otherwise GET gets type and body, HEAD the type alone, and other methods
    // neither.
    const bool hadType = header.has("Content-Type");
    header.set("Location", escapeNonAscii(location));
    if (!hadType && (request.method == "GET" || request.method == "HEAD")) {
        header.set("Content-Type", "text/html; charset=utf-8");
    }
    writer.setStatus(status);
    if (!hadType && request.method == "GET") {
        std::string body = "<a href=\"";
        body.append(htmlEscape(location));
        body.append("\">");
        body.append(statusText(status));
        body.append("</a>.\n\n");
        writer.write(body);
    }
}

}  // namespace defview

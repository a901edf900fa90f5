/*
 * Splits a request target into views for scheme, host and query, and decodes the path into a
 * string of its own. parseRequestTarget clears the earlier results, settles "*" and the CONNECT
 * authority first, then looks for a scheme, cuts off the query, and takes the authority away
 * before decoding what is left. Only the path is decoded; host and query stay as sent. After a
 * false return the request may be partly filled.
 */
#include "http/request_target.hpp"

#include <cstddef>

#include "base/text.hpp"

namespace defview {

namespace {

bool isControl(char c) {
    // Through unsigned char, bytes from 0x80 up are large values; as a signed char they would be
    // negative and count as controls.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool hasControlByte(std::string_view text) {
    for (char c : text) {
        if (isControl(c)) return true;
    }
    return false;
}

// Checks escapes without decoding them, for the authority texts that are stored as sent.
bool escapesWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size()) return false;
        if (hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

enum class SchemeScan { none, found, invalid };

// A scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'. Any other
// byte first means there is no scheme; a ':' with nothing before it is an error.
SchemeScan scanScheme(std::string_view target, std::size_t& length) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            // A digit or sign cannot begin a scheme, which means no scheme here rather than an
            // error. A target starting with '/' likewise ends the scan at its first byte.
            if (i == 0) return SchemeScan::none;
            continue;
        }
        if (c == ':') {
            if (i == 0) return SchemeScan::invalid;
            length = i;
            return SchemeScan::found;
        }
        return SchemeScan::none;
    }
    return SchemeScan::none;
}

// Host of an authority: what follows the last '@' (user information is not part of it).
std::string_view hostOfAuthority(std::string_view authority) {
    const std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// A Request may be used again, so values of the previous target must not survive in forms that
// leave some fields unset.
void clearTarget(Request& request) {
    request.path.clear();
    request.rawQuery = {};
    request.hasQuery = false;
    request.scheme = {};
    request.urlHost = {};
}

}  // namespace

bool percentDecodeInto(std::string_view text, std::string& out) {
    // `text` must not be a view into `out`, which is emptied before `text` is read.
    out.clear();
    std::size_t percent = text.find('%');
    if (percent == std::string_view::npos) {
        out.assign(text);
        return true;
    }
    out.reserve(text.size());
    std::size_t i = 0;
    while (percent != std::string_view::npos) {
        // Both digits must lie inside the text: "%4" at the end is refused before anything past it
        // is read.
        if (percent + 2 >= text.size()) return false;
        const int high = hexValue(text[percent + 1]);
        const int low = hexValue(text[percent + 2]);
        if (high < 0 || low < 0) return false;
        out.append(text.substr(i, percent - i));
        // In "a%2Fb" the digits 2 and 15 give 2 * 16 + 15 = 47, the byte '/'.
        out.push_back(static_cast<char>(high * 16 + low));
        // The search resumes after the escape in the input, so a decoded '%' is not decoded again:
        // "%2541" becomes "%41".
        i = percent + 3;
        percent = text.find('%', i);
    }
    out.append(text.substr(i));
    return true;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    if (!percentDecodeInto(text, out)) return std::nullopt;
    return out;
}

bool parseRequestTarget(std::string_view target, std::string_view method, Request& request) {
    clearTarget(request);
    request.target = target;
    if (target == "*") {
        request.path = "*";
        return true;
    }
    if (target.empty() || hasControlByte(target)) return false;

    // The whole target becomes urlHost and the path stays empty. This must precede the scheme
    // scan, which would read the host in "example:443" as a scheme.
    if (method == "CONNECT" && target.front() != '/') {
        if (!escapesWellFormed(target)) return false;
        request.urlHost = target;
        return true;
    }

    std::size_t schemeLength = 0;
    const SchemeScan scan = scanScheme(target, schemeLength);
    if (scan == SchemeScan::invalid) return false;

    std::string_view rest = target;
    if (scan == SchemeScan::found) {
        request.scheme = target.substr(0, schemeLength);
        rest.remove_prefix(schemeLength + 1);
    }

    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        request.hasQuery = true;
        request.rawQuery = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    if (scan == SchemeScan::found) {
        if (rest.substr(0, 2) != "//") return false;
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        // Without a slash the count is npos, and substr takes all that is left as the authority.
        const std::string_view authority = rest.substr(0, slash);
        if (!escapesWellFormed(authority)) return false;
        request.urlHost = hostOfAuthority(authority);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    } else if (rest.empty() || rest.front() != '/') {
        return false;
    }
    // An absolute target without a path arrives here with an empty `rest` and succeeds with an
    // empty path; a malformed escape makes the whole target fail.
    return percentDecodeInto(rest, request.path);
}

}  // namespace defview

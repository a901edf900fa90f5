/*
 * Pure text transformations on paths, relative references and HTML text, with no file system
 * access. Path cleaning is one left-to-right pass that builds the result in `out` and shortens it
 * again when ".." is met. The other functions scan bytes independently of it, and none of them
 * calls for cleaning first.
 */
#include "http/path_text.hpp"

#include "base/text.hpp"

namespace defview {

std::string cleanPath(std::string_view path) {
    std::string out;
    cleanPathInto(out, path);
    return out;
}

void cleanPathInto(std::string& out, std::string_view path) {
    out.clear();
    if (path.empty()) {
        out.push_back('.');
        return;
    }
    const bool rooted = path.front() == '/';
    out.reserve(path.size());
    if (rooted) out.push_back('/');
    // `floor` is where ".." may no longer back up: after the root, or after leading ".." elements.
    std::size_t floor = out.size();
    std::size_t i = 0;
    const std::size_t n = path.size();
    while (i < n) {
        if (path[i] == '/') {
            ++i;
        } else if (path[i] == '.' && (i + 1 == n || path[i + 1] == '/')) {
            ++i;
        } else if (path[i] == '.' && path[i + 1] == '.' && (i + 2 == n || path[i + 2] == '/')) {
            // Reading path[i + 1] is in bounds here because the branch above has already taken a
            // '.' that ends the path.
            i += 2;
            if (out.size() > floor) {
                // Cuts the last element together with the slash before it, but never below
                // `floor`: "/a/b" becomes "/a", "/a" becomes "/", and "../a" becomes "..".
                std::size_t cut = out.size() - 1;
                while (cut > floor && out[cut] != '/') --cut;
                out.resize(cut);
            } else if (!rooted) {
                if (!out.empty()) out.push_back('/');
                out.append("..");
                floor = out.size();
            }
        } else {
            // The separator goes in front of an element, not after it, which is why no trailing
            // slash can appear. The root's own slash already serves the first element.
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
            std::size_t end = path.find('/', i);
            if (end == std::string_view::npos) end = n;
            out.append(path.substr(i, end - i));
            i = end;
        }
    }
    // A relative path can cancel out completely, as "a/.." does.
    if (out.empty()) out.push_back('.');
}

bool hasDotDotElement(std::string_view path) {
    std::size_t start = 0;
    // Runs one step past the last byte so that the final element is compared too; the size test
    // comes before path[i] for that reason.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (path.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

// '%' is not among the kept bytes, so text that is already encoded gets encoded again: "%20"
// becomes "%2520".
std::string percentEncodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        switch (c) {
            case '-': case '.': case '_': case '~': case '$': case '&': case '+': case ',':
            case '/': case ':': case ';': case '=': case '@':
                keep = true;
                break;
            default:
                break;
        }
        if (keep) {
            out.push_back(ch);
        } else {
            appendPercentByte(out, c, HexCase::upper);
        }
    }
    return out;
}

void guardSchemeLikeStart(std::string& reference) {
    const std::size_t colon = reference.find(':');
    // With no slash find gives npos, which is greater than any colon offset, so "t:1" gets the
    // prefix while "a/t:1" does not.
    if (colon != std::string::npos && reference.find('/') > colon) reference.insert(0, "./");
}

// Each input byte is replaced once, so the '&' of an inserted entity is not escaped again, but one
// already in the input is.
std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out.append("&amp;"); break;
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '"': out.append("&#34;"); break;
            case '\'': out.append("&#39;"); break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace defview

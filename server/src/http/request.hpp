#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/headers.hpp"
#include "http/http_date.hpp"

namespace defview {

struct ServingContext;

// What a handler receives. The views point into the connection's input buffer and stay valid
// until the handler returns and the response is finished.
struct Request {
    std::string_view method;
    std::string_view target;   // as sent
    std::string path;          // target's path with percent-escapes decoded; "*" for "*"; "" without a path
    std::string_view rawQuery; // after the first '?', still encoded
    bool hasQuery = false;     // a '?' was present, even with nothing after it
    std::string_view scheme;   // absolute-form targets only
    std::string_view urlHost;  // absolute-form targets only
    int versionMajor = 1;
    int versionMinor = 1;
    std::vector<HeaderField> fields;  // canonical names, in order received; Host is not among them
    std::string_view host;            // urlHost, else the Host field; may be empty for 1.0
    std::string_view remoteAddress;   // "1.2.3.4:5678" or "[::1]:5678"
    // The serving thread's context, for the disk reads of the handler (reads/request_reads.hpp),
    // and the stamp of the read that took the request's last bytes. Every request a handler
    // answers has one (tests build one too); only the parser's requests go without.
    ServingContext* serving = nullptr;
    std::uint64_t readStamp = 0;
    // The Date of its answer, fixed by the serving thread (one text per second); made when the
    // answer is written when none is fixed.
    std::optional<HttpDateText> date;

    bool atLeast11() const { return versionMajor > 1 || (versionMajor == 1 && versionMinor >= 1); }

    // First value of a field by canonical name; "" when absent.
    std::string_view header(std::string_view canonicalName) const {
        for (const HeaderField& f : fields) {
            if (f.name == canonicalName) return f.value;
        }
        return {};
    }
    // Whether any field of that name lists the token, as if the lines were one comma-separated list.
    bool headerHasToken(std::string_view canonicalName, std::string_view token) const {
        for (const HeaderField& f : fields) {
            if (f.name == canonicalName && headerValueHasToken(f.value, token)) return true;
        }
        return false;
    }
    bool hasHeader(std::string_view canonicalName) const {
        for (const HeaderField& f : fields) {
            if (f.name == canonicalName) return true;
        }
        return false;
    }
};

}  // namespace defview

/*
 * Turns the fields of a grammatically read head into its host, body framing and Expect flags, or
 * into the error that refuses it. summarize collects the few fields that matter in one pass, and
 * checkHead then decides from that summary. Names are compared by exact case, so they must already
 * be in canonical spelling. The summary points into request.fields, which therefore must not
 * change until its last use.
 */
#include "http/head_checks.hpp"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "http/head_grammar.hpp"
#include "http/headers.hpp"

namespace defview {

namespace {

// The largest signed 64-bit value, 9223372036854775807, has 19 digits. Leading zeros count as
// well, so twenty zeros are refused.
constexpr std::size_t kMaxContentLengthDigits = 19;

// Decimal digits only, no sign, not empty, at most the largest signed 64-bit value.
bool parseContentLength(std::string_view text, std::int64_t& length) {
    if (text.empty() || text.size() > kMaxContentLengthDigits) return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        const int digit = c - '0';
        // Tests before multiplying, so the sum cannot overflow. With value 922337203685477580,
        // digit 7 passes, while digit 8 lowers the bound to 922337203685477579 and fails.
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
    }
    length = value;
    return true;
}

// What is found in the fields of a complete head, in one pass.
struct FieldSummary {
    const HeaderField* host = nullptr;
    int hostCount = 0;
    const HeaderField* transferEncoding = nullptr;
    int transferEncodingCount = 0;
    const HeaderField* contentLength = nullptr;
    bool contentLengthsDiffer = false;
    const HeaderField* expect = nullptr;
};

FieldSummary summarize(const std::vector<HeaderField>& fields) {
    FieldSummary s;
    for (const HeaderField& f : fields) {
        if (f.name == "Host") {
            if (s.hostCount++ == 0) s.host = &f;
        } else if (f.name == "Transfer-Encoding") {
            if (s.transferEncodingCount++ == 0) s.transferEncoding = &f;
        } else if (f.name == "Content-Length") {
            // Repeats are allowed when their text equals the first one's; "5" and "05" count as
            // different although the numbers agree.
            if (s.contentLength == nullptr) {
                s.contentLength = &f;
            } else if (s.contentLength->value != f.value) {
                s.contentLengthsDiffer = true;
            }
        } else if (f.name == "Expect") {
            if (s.expect == nullptr) s.expect = &f;
        }
    }
    return s;
}

}  // namespace

HeadError checkHead(Request& request, ParsedHead& head, std::size_t firstBadName) {
    const FieldSummary s = summarize(request.fields);
    if (s.hostCount > 1) return HeadError::tooManyHosts;
    // A host in the URL wins over the Host field, but the field is still required and checked
    // below.
    request.host = !request.urlHost.empty() ? request.urlHost
                   : s.host != nullptr      ? s.host->value
                                            : std::string_view();

    // Transfer-Encoding means nothing before 1.1 and is dropped below. A proxy in front may still
    // have framed a body by it, or by Content-Length, so where the next request starts is unknown:
    // no body is read, and the connection closes after the answer.
    const bool atLeast11 = request.atLeast11();
    if (atLeast11 && s.transferEncodingCount > 0) {
        // The value must be "chunked" alone, in any case; "gzip, chunked" is refused.
        if (s.transferEncodingCount > 1 || !equalsIgnoreCase(s.transferEncoding->value, "chunked")) {
            return HeadError::unsupportedTransferEncoding;
        }
        head.bodyKind = BodyKind::chunked;
        // Content-Length is only noted here and not parsed, so even a malformed one does not
        // refuse a chunked request.
        head.lengthAndChunked = s.contentLength != nullptr;
    } else if (s.transferEncodingCount > 0) {
        head.encodingBefore11 = true;
    } else if (s.contentLength != nullptr) {
        std::int64_t length = 0;
        if (s.contentLengthsDiffer || !parseContentLength(s.contentLength->value, length)) {
            return HeadError::badRequest;
        }
        head.contentLength = length;
        head.bodyKind = length > 0 ? BodyKind::length : BodyKind::none;
    }

    // The HTTP/2 connection preface, "PRI * HTTP/2.0", passes the version test and needs no Host;
    // any other 2.0 request is refused.
    const bool preface = request.method == "PRI" && request.target == "*" && request.versionMajor == 2 &&
                         request.versionMinor == 0;
    if (request.versionMajor != 1 && !preface) return HeadError::unsupportedVersion;
    // Only an absent field counts as missing. An empty Host value passes both this test and
    // isHostText.
    if (atLeast11 && s.host == nullptr && request.method != "CONNECT" && !preface) {
        return HeadError::missingHost;
    }
    if (s.host != nullptr && !isHostText(s.host->value)) return HeadError::malformedHost;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        // Fields are judged in order, and a field's name before its value. With firstBadName 2 and
        // a control byte in the value of field 1, the answer is invalidHeaderValue.
        if (i == firstBadName) return HeadError::invalidHeaderName;
        if (hasControlByteOtherThanTab(request.fields[i].value)) return HeadError::invalidHeaderValue;
    }

    if (s.expect != nullptr) {
        head.expectContinue = headerValueHasToken(s.expect->value, "100-continue");
        // An empty Expect value sets neither flag.
        head.expectOther = !head.expectContinue && !s.expect->value.empty();
    }
    // Has to come last: erasing shifts the remaining fields, and the pointers in the summary would
    // then show other fields or none.
    std::erase_if(request.fields, [atLeast11](const HeaderField& f) {
        return f.name == "Host" || (!atLeast11 && f.name == "Transfer-Encoding");
    });
    return HeadError::none;
}

}  // namespace defview

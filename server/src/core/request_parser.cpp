/*
 * Parses the head of an HTTP/1 request from a buffer that may grow and move between calls. feed
 * cuts the bytes into lines and keeps what it finds as offsets; at the empty line finish turns the
 * offsets into views of the current buffer, and checkHead applies the rules that need the whole
 * head. The parser object carries the progress from call to call, and an error sticks until reset.
 * The caller passes the same head from its first byte each time, and the finished request is
 * usable only as long as that buffer stays in place.
 */
#include "core/request_parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/text.hpp"
#include "core/headers.hpp"
#include "core/request_target.hpp"

namespace defview {

namespace {

// The largest signed 64-bit value, 9223372036854775807, has 19 digits. Leading zeros count too, so
// a 20-digit text is refused even when its value is small.
constexpr std::size_t kMaxContentLengthDigits = 19;


// Byte classes, looked up rather than computed: every byte of a head passes one of these.
enum ByteClass : unsigned char {
    // The values are single bits, so one byte can be in several classes at once.
    kTchar = 1,      // token characters of header names and methods
    kHostByte = 2,   // allowed in a Host value
    kBadInValue = 4, // control bytes but tab
};

// Evaluated at compile time for the table below. 'a' gets 1 | 2 = 3, ':' gets only kHostByte, a
// line feed gets only kBadInValue, and tab and space get 0. Bytes from 0x80 up also get 0, so they
// pass in header values but not in names, methods or Host.
constexpr std::array<unsigned char, 256> makeByteClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        unsigned char k = 0;
        if (alnum || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
            k |= kTchar;
        }
        if (alnum || std::string_view("!$%&'()*+,-.:;=[]_~").find(static_cast<char>(c)) != std::string_view::npos) {
            k |= kHostByte;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) k |= kBadInValue;
        classes[static_cast<std::size_t>(c)] = k;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = makeByteClasses();

// char may be signed, and a byte from 0x80 up would then be a negative index without the cast.
bool hasClass(char c, ByteClass k) { return (kByteClasses[static_cast<unsigned char>(c)] & k) != 0; }

bool isToken(std::string_view text) {
    // An empty text is no token, which refuses a request line that starts with a space.
    if (text.empty()) return false;
    for (char c : text) {
        if (!hasClass(c, kTchar)) return false;
    }
    return true;
}

bool hasBadValueByte(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (hasClass(bytes[i], kBadInValue)) return true;
    }
    return false;
}

// Header values are most of a head, so they are tested eight bytes at a time: a word with no byte
// below 0x20 and none equal to 0x7F needs no closer look (a tab sends its word to the byte test).
bool hasControlByteOtherThanTab(std::string_view value) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::size_t i = 0;
    for (; i + 8 <= value.size(); i += 8) {
        // memcpy reads the eight bytes at any alignment. Byte order does not matter, since the
        // question is only whether some byte in the word matches.
        std::uint64_t word = 0;
        std::memcpy(&word, value.data() + i, 8);
        // Subtracting 0x20 sets the high bit of a byte below 0x20: 0x0A becomes 0xEA, while 0x41
        // becomes 0x21. Masking with ~word drops bytes that had the high bit from the start. A
        // borrow can mark a neighbour wrongly, but only beside a real hit.
        const std::uint64_t below20 = (word - kOnes * 0x20) & ~word & kHighBits;
        // The xor turns 0x7F into 0, and the next line finds zero bytes: 0 minus 1 is 0xFF, whose
        // high bit survives the masks.
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        const std::uint64_t equal7F = (del - kOnes) & ~del & kHighBits;
        if ((below20 | equal7F) != 0 && hasBadValueByte(value.data() + i, 8)) return true;
    }
    // The rest, fewer than eight bytes. A value of 19 bytes is tested as words at 0 and 8, then 3
    // bytes from 16.
    return hasBadValueByte(value.data() + i, value.size() - i);
}

// An empty value passes, so a Host header with nothing after the colon is accepted.
bool validHostValue(std::string_view value) {
    for (char c : value) {
        if (!hasClass(c, kHostByte)) return false;
    }
    return true;
}

// Exactly "HTTP/" digit "." digit.
bool parseVersion(std::string_view text, int& major, int& minor) {
    // The size is tested first, which keeps the indexes 5 to 7 in range. "HTTP/1.10" and
    // "http/1.1" are both refused, and the outputs are then left untouched.
    if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !isDigit(text[5]) || text[6] != '.' ||
        !isDigit(text[7])) {
        return false;
    }
    major = text[5] - '0';
    minor = text[7] - '0';
    return true;
}

// Decimal digits only, no sign, not empty, at most the largest signed 64-bit value.
bool parseContentLength(std::string_view text, std::int64_t& length) {
    if (text.empty() || text.size() > kMaxContentLengthDigits) return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        const int digit = c - '0';
        // Tests before multiplying, so value never overflows. After 922337203685477580 a digit 7
        // is accepted, as (max - 7) / 10 is that same number; for a digit 8 the bound is one less
        // and the text is refused.
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
    }
    length = value;
    return true;
}


// What is found in the fields of a complete head, in one pass.
struct FieldSummary {
    // The pointers lead into the field vector that was summarized, so they are good only until
    // that vector changes.
    const HeaderField* host = nullptr;
    int hostCount = 0;
    const HeaderField* transferEncoding = nullptr;
    int transferEncodingCount = 0;
    const HeaderField* contentLength = nullptr;
    bool contentLengthsDiffer = false;
    const HeaderField* expect = nullptr;
};

// Names are compared exactly. This works because takeHeaderLine has already put each valid name
// into canonical form.
FieldSummary summarize(const std::vector<HeaderField>& fields) {
    FieldSummary s;
    for (const HeaderField& f : fields) {
        if (f.name == "Host") {
            if (s.hostCount++ == 0) s.host = &f;
        } else if (f.name == "Transfer-Encoding") {
            if (s.transferEncodingCount++ == 0) s.transferEncoding = &f;
        } else if (f.name == "Content-Length") {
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

// The checks of a complete head, in the order a client sees their answers. `firstBadName` is the
// index of the first field whose name is not a token (fields.size() when there is none).
HeadError checkHead(Request& request, ParsedHead& head, std::size_t firstBadName) {
    const FieldSummary s = summarize(request.fields);
    if (s.hostCount > 1) return HeadError::tooManyHosts;
    // The host of an absolute target wins over the Host header. The check for a missing header
    // below still looks at the header itself.
    request.host = !request.urlHost.empty() ? request.urlHost
                   : s.host != nullptr      ? s.host->value
                                            : std::string_view();

    // Transfer-Encoding means nothing before 1.1 and is dropped below.
    const bool atLeast11 = request.atLeast11();
    if (atLeast11 && s.transferEncodingCount > 0) {
        // Only a single field with the one word chunked is supported; "gzip, chunked" is refused.
        if (s.transferEncodingCount > 1 || !equalsIgnoreCase(s.transferEncoding->value, "chunked")) {
            return HeadError::unsupportedTransferEncoding;
        }
        head.bodyKind = BodyKind::chunked;
        // The length sent beside chunked is not parsed, and head.contentLength stays 0.
        head.lengthAndChunked = s.contentLength != nullptr;
    } else if (s.contentLength != nullptr) {
        std::int64_t length = 0;
        if (s.contentLengthsDiffer || !parseContentLength(s.contentLength->value, length)) {
            return HeadError::badRequest;
        }
        head.contentLength = length;
        head.bodyKind = length > 0 ? BodyKind::length : BodyKind::none;
    }

    // "PRI * HTTP/2.0" is the start of the HTTP/2 connection preface. It is let past the version
    // and Host checks so that the caller sees it as a complete request.
    const bool preface = request.method == "PRI" && request.target == "*" && request.versionMajor == 2 &&
                         request.versionMinor == 0;
    if (request.versionMajor != 1 && !preface) return HeadError::unsupportedVersion;
    if (atLeast11 && s.host == nullptr && request.method != "CONNECT" && !preface) {
        return HeadError::missingHost;
    }
    if (s.host != nullptr && !validHostValue(s.host->value)) return HeadError::malformedHost;
    // Goes through the fields in the order sent, so the first bad one decides the answer, and
    // within one field the name comes before the value.
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        if (i == firstBadName) return HeadError::invalidHeaderName;
        if (hasControlByteOtherThanTab(request.fields[i].value)) return HeadError::invalidHeaderValue;
    }

    if (s.expect != nullptr) {
        head.expectContinue = headerValueHasToken(s.expect->value, "100-continue");
        head.expectOther = !head.expectContinue && !s.expect->value.empty();
    }
    // Comes last because erasing shifts the fields that s points to, and because the loop above
    // has to see the dropped fields too. The Host value lives on in request.host.
    std::erase_if(request.fields, [atLeast11](const HeaderField& f) {
        return f.name == "Host" || (!atLeast11 && f.name == "Transfer-Encoding");
    });
    return HeadError::none;
}

}  // namespace

// The offsets start again at 0, so the next feed must get a pointer to the first byte of the next
// request. Clearing the vector keeps its memory for reuse.
void RequestHeadParser::reset() {
    lineStart_ = 0;
    scanned_ = 0;
    haveRequestLine_ = false;
    method_ = {};
    target_ = {};
    versionMajor_ = 1;
    versionMinor_ = 1;
    fields_.clear();
    error_ = HeadError::none;
}

ParseState RequestHeadParser::fail(HeadError error) {
    error_ = error;
    return ParseState::error;
}

ParseState RequestHeadParser::feed(char* data, std::size_t size, bool atEof, Request& request,
                                   ParsedHead& head) {
    // A failed parser stays failed, whatever arrives, until reset.
    if (error_ != HeadError::none) return ParseState::error;
    bool targetFresh = false;  // the target's views were taken from this very buffer
    // Bytes past the limit are not scanned. A head that ends within the limit is accepted even
    // when the buffer already holds more after it.
    const std::size_t window = std::min(size, kMaxHeadBytes);
    while (scanned_ < window) {
        const void* found = std::memchr(data + scanned_, '\n', window - scanned_);
        if (found == nullptr) {
            // Remembers that these bytes hold no line feed, so a line arriving in small pieces is
            // not searched from its start each time.
            scanned_ = window;
            break;
        }
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const std::size_t begin = lineStart_;
        std::size_t end = lf;
        // A bare line feed ends a line as well. For "GET / HTTP/1.1\r\n" the line feed is at 15
        // and end moves from 15 to 14.
        if (end > begin && data[end - 1] == '\r') --end;
        lineStart_ = lf + 1;
        scanned_ = lf + 1;
        if (!haveRequestLine_) {
            // An empty first line comes here too and fails, as it has no space to split at.
            if (!takeRequestLine(data, begin, end, request)) return fail(HeadError::badRequest);
            haveRequestLine_ = true;
            targetFresh = true;
        } else if (begin == end) {
            return finish(data, lf + 1, targetFresh, request, head);
        } else if (!takeHeaderLine(data, begin, end)) {
            return fail(HeadError::badRequest);
        }
    }
    // Reached only when the window holds no empty line. This test comes before the one for a
    // closed peer, so a full buffer is answered as too large in either case.
    if (size >= kMaxHeadBytes) return fail(HeadError::tooLarge);
    if (atEof) return fail(size == 0 ? HeadError::connectionClosed : HeadError::badRequest);
    return ParseState::needMore;
}

// method SP target SP version, split at the first two spaces.
bool RequestHeadParser::takeRequestLine(const char* data, std::size_t begin, std::size_t end,
                                        Request& request) {
    const std::string_view line(data + begin, end - begin);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving method {0, 3} and target {4, 2}. An
    // extra space ends up in the version part, which parseVersion refuses.
    const std::size_t firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return false;
    const std::size_t secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (!isToken(method)) return false;
    if (!parseVersion(line.substr(secondSpace + 1), versionMajor_, versionMinor_)) return false;
    if (!parseRequestTarget(target, method, request)) return false;
    // The narrowing is harmless: offsets stay below kMaxHeadBytes, which is 1052672.
    method_ = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(method.size())};
    target_ = {static_cast<std::uint32_t>(begin + firstSpace + 1), static_cast<std::uint32_t>(target.size())};
    return true;
}

// feed handles the empty line before calling this, so begin is less than end and data[begin] is a
// byte of the line.
bool RequestHeadParser::takeHeaderLine(char* data, std::size_t begin, std::size_t end) {
    // A folded continuation line, or a first field that starts like one.
    if (isBlank(data[begin])) return false;
    const std::string_view line(data + begin, end - begin);
    // Only the first colon splits, so "Host: a:80" has the value "a:80". A blank before the colon
    // becomes part of the name and makes it no token.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    if (colon == 0) return true;  // no name: the line is ignored
    // A name that is not a token stays as sent and is refused once the head is complete.
    const bool nameIsToken = isToken(line.substr(0, colon));
    if (nameIsToken) canonicalizeHeaderNameInPlace(data + begin, colon);
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    // Relies on trimBlanks returning a view of the same bytes, since the offset is taken by
    // subtracting pointers.
    const auto valueOffset = static_cast<std::size_t>(value.data() - data);
    fields_.push_back({{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(colon)},
                       {static_cast<std::uint32_t>(valueOffset), static_cast<std::uint32_t>(value.size())},
                       nameIsToken});
    return true;
}

ParseState RequestHeadParser::finish(const char* data, std::size_t headSize, bool targetFresh,
                                     Request& request, ParsedHead& head) {
    request.method = std::string_view(data + method_.offset, method_.size);
    request.versionMajor = versionMajor_;
    request.versionMinor = versionMinor_;
    if (!targetFresh) {
        // The buffer may have moved since the request line was read: take the views again.
        parseRequestTarget(std::string_view(data + target_.offset, target_.size), request.method, request);
    }
    request.fields.clear();
    std::size_t firstBadName = fields_.size();
    for (const FieldSpan& f : fields_) {
        // fields_.size() stands for none found, as no real index reaches it. Only the first bad
        // name is recorded.
        if (!f.nameIsToken && firstBadName == fields_.size()) firstBadName = request.fields.size();
        request.fields.push_back({std::string_view(data + f.name.offset, f.name.size),
                                  std::string_view(data + f.value.offset, f.value.size)});
    }
    // Starts from defaults so that nothing of an earlier request stays in a head the caller
    // reuses.
    head = ParsedHead{};
    head.headSize = headSize;
    const HeadError error = checkHead(request, head, firstBadName);
    if (error != HeadError::none) return fail(error);
    return ParseState::complete;
}

std::string_view fixedAnswer(HeadError error) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // HeadError without an answer.
    switch (error) {
        case HeadError::none:
        case HeadError::connectionClosed:
            return {};
        case HeadError::tooLarge:
            // None of these answers has a Content-Length; the end of the body is marked by closing
            // the connection, which each one announces.
            return "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Connection: close\r\n\r\n431 Request Header Fields Too Large";
        case HeadError::unsupportedTransferEncoding:
            return "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Connection: close\r\n\r\nUnsupported transfer encoding";
        case HeadError::missingHost:
            return "HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: missing required Host header";
        case HeadError::tooManyHosts:
            return "HTTP/1.1 400 Bad Request: too many Host headers\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: too many Host headers";
        case HeadError::malformedHost:
            return "HTTP/1.1 400 Bad Request: malformed Host header\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: malformed Host header";
        case HeadError::invalidHeaderName:
            return "HTTP/1.1 400 Bad Request: invalid header name\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: invalid header name";
        case HeadError::invalidHeaderValue:
            return "HTTP/1.1 400 Bad Request: invalid header value\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: invalid header value";
        case HeadError::unsupportedVersion:
            return "HTTP/1.1 400 Bad Request: unsupported protocol version\r\nContent-Type: text/plain; "
                   "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: unsupported protocol version";
        case HeadError::badRequest:
            return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Connection: close\r\n\r\n400 Bad Request";
    }
    return {};
}

}  // namespace defview

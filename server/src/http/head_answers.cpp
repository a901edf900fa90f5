/*
 * Holds complete HTTP answers for refused heads and finds one by its HeadError. The bytes are
 * string literals in a constexpr table, so a refusal needs no formatting or allocation, and the
 * returned view stays valid for the whole run. No answer carries a Content-Length: its body ends
 * where the connection closes, so the close is part of the message.
 */
#include "http/head_answers.hpp"

#include <array>

namespace defview {

namespace {

// One row of the table below. The table's length is written out by hand, so it must change along
// with the rows: too many do not compile, and too few leave rows with empty bytes at the end.
struct HeadAnswer {
    HeadError error;
    std::string_view bytes;
};

// Each closes the connection; the connection writes the bytes as they stand.
constexpr std::array<HeadAnswer, 9> kAnswers{{
    {HeadError::tooLarge,
     "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
     "Connection: close\r\n\r\n431 Request Header Fields Too Large"},
    {HeadError::unsupportedTransferEncoding,
     "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\n"
     "Connection: close\r\n\r\nUnsupported transfer encoding"},
    {HeadError::missingHost,
     "HTTP/1.1 400 Bad Request: missing required Host header\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: missing required Host header"},
    {HeadError::tooManyHosts,
     "HTTP/1.1 400 Bad Request: too many Host headers\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: too many Host headers"},
    {HeadError::malformedHost,
     "HTTP/1.1 400 Bad Request: malformed Host header\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: malformed Host header"},
    {HeadError::invalidHeaderName,
     "HTTP/1.1 400 Bad Request: invalid header name\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: invalid header name"},
    {HeadError::invalidHeaderValue,
     "HTTP/1.1 400 Bad Request: invalid header value\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: invalid header value"},
    {HeadError::unsupportedVersion,
     "HTTP/1.1 400 Bad Request: unsupported protocol version\r\nContent-Type: text/plain; "
     "charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request: unsupported protocol version"},
    {HeadError::badRequest,
     "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
     "Connection: close\r\n\r\n400 Bad Request"},
}};

}  // namespace

std::string_view fixedAnswer(HeadError error) {
    for (const HeadAnswer& answer : kAnswers) {
        if (answer.error == error) return answer.bytes;
    }
    // Any error without a row ends up here, including a value newly added to HeadError; the
    // compiler does not point out the gap.
    return {};
}

}  // namespace defview

/*
 * Drives the request head parser through its two entries: a pure function over one buffer, and a
 * streaming reader that keeps its state between calls. Helpers flatten the outcome into one text,
 * so whole requests compare in a single check and both entries can be held to the same answer. The
 * parser rewrites header names inside the caller's buffer and the request points into it, so the
 * helpers pass a writable copy that lives until the outcome is read. The error table also fixes
 * which failure wins when a head has several.
 */
#include "http/request_parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace defview {
namespace {

// Indexed by the enumerator's number, so the names must stand in the order of HeadError; an
// enumerator added there needs its name at the same place here, or nameOf gives the wrong name or
// reads past the end.
const char* const kHeadErrorNames[] = {"none", "connectionClosed", "tooLarge", "unsupportedTransferEncoding",
                                       "missingHost", "tooManyHosts", "malformedHost", "invalidHeaderName",
                                       "invalidHeaderValue", "unsupportedVersion", "badRequest"};

std::string nameOf(HeadError e) { return kHeadErrorNames[static_cast<int>(e)]; }

const char* kindName(BodyKind k) {
    switch (k) {
        case BodyKind::none: return "none";
        case BodyKind::length: return "length";
        case BodyKind::chunked: return "chunked";
    }
    return "?";
}

// Everything a caller can see of a complete head, as one comparable text.
std::string describe(const Request& r, const ParsedHead& h) {
    std::string s = std::string(r.method) + "|" + std::string(r.target) + "|" + r.path + "|" +
                    std::string(r.rawQuery) + (r.hasQuery ? "|?|" : "|-|") + std::to_string(r.versionMajor) + "." +
                    std::to_string(r.versionMinor) + "|" + std::string(r.scheme) + "|" + std::string(r.urlHost) +
                    "|" + std::string(r.host) + "|";
    for (const HeaderField& f : r.fields) s += std::string(f.name) + "=" + std::string(f.value) + ";";
    // Each flag adds its bar even when off, so the parts keep their places: a head with no flags
    // ends in "|||".
    s += "|" + std::to_string(h.headSize) + "|" + kindName(h.bodyKind) + "|" + std::to_string(h.contentLength);
    s += h.lengthAndChunked ? "|both" : "|";
    s += h.expectContinue ? "|continue" : "|";
    s += h.expectOther ? "|other" : "|";
    return s;
}

// The pure entry over one buffer, as the connection's bytes stand after a read.
class RequestParserTest : public testing::Test {
protected:
    // Copies the bytes into the member buffer, since the parser writes to it and the request's
    // views point there; they hold until the next call. The request is reused from call to call,
    // so anything a parse fails to reset can show up in a later case.
    ParseState parse(std::string_view bytes, bool atEof = false) {
        buffer.assign(bytes);
        const HeadParse parsed = parseRequestHead(buffer.data(), buffer.size(), atEof, request);
        head = parsed.head;
        error = parsed.error;
        return parsed.state;
    }
    // Gives none for a complete head and for one that needs more bytes alike, so a test that cares
    // which must call parse().
    HeadError errorOf(std::string_view bytes, bool atEof = false) {
        return parse(bytes, atEof) == ParseState::error ? error : HeadError::none;
    }

    std::string buffer;
    Request request;
    ParsedHead head;
    HeadError error = HeadError::none;
};

TEST_F(RequestParserTest, FillsRequestFromACompleteHead) {
    const std::string bytes =
        "GET /a%20b?x=1 HTTP/1.1\r\nhost: example.com\r\ncontent-TYPE:  text/plain \t\r\n"
        "X-Empty:\r\naccept: a\r\nAccept:b\r\n\r\nBODY";
    // Three leftover fields go in first; the exact field list below proves that a parse doesn't
    // keep them.
    request.fields.assign(3, HeaderField{"Stale", "x"});
    ASSERT_EQ(parse(bytes), ParseState::complete);
    // Host isn't among the fields: it is reported in request.host. The size leaves out the four
    // bytes of BODY, the path is decoded while the target keeps %20, and the blanks around values
    // are gone.
    EXPECT_EQ(describe(request, head),
              "GET|/a%20b?x=1|/a b|x=1|?|1.1|||example.com|Content-Type=text/plain;X-Empty=;Accept=a;Accept=b;|" +
                  std::to_string(bytes.size() - 4) + "|none|0|||");
    // Names are canonicalised in the buffer itself; the views point there.
    EXPECT_NE(buffer.find("Host: example.com\r\nContent-Type:"), std::string::npos);
    // Compares addresses, not text: the name must be a view into the buffer and not a copy.
    EXPECT_EQ(request.fields[0].name.data(), buffer.data() + buffer.find("Content-Type"));
}

// These heads look doubtful but pass: bare LF may end lines, the HTTP/1.0 and CONNECT rows need no
// Host, an empty Host is allowed, and the host in an absolute target wins over the Host field,
// less its user part. In the PRI row the head ends after 18 bytes, and what follows isn't counted.
TEST_F(RequestParserTest, AcceptsFormsThatAreNotRefused) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\nx-y: z\n\n", "GET|/|/||-|1.0||||X-Y=z;|23|none|0|||"},
        {"GET http://u@other:8080/p HTTP/1.1\r\nHost: x\r\n\r\n", "GET|http://u@other:8080/p|/p||-|1.1|http|other:8080|other:8080||47|none|0|||"},
        {"CONNECT example.com:443 HTTP/1.1\r\n\r\n", "CONNECT|example.com:443|||-|1.1||example.com:443|example.com:443||36|none|0|||"},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "PRI|*|*||-|2.0|||||18|none|0|||"},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", "GET|/|/||-|1.1|||||25|none|0|||"},
        {"GET / HTTP/1.2\r\nHost: h\r\n\r\n", "GET|/|/||-|1.2|||h||27|none|0|||"},
        {"GET / HTTP/1.1\r\nHost: [::1]:80\r\nX: a\tb\r\n\r\n", "GET|/|/||-|1.1|||[::1]:80|X=a\tb;|42|none|0|||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_EQ(parse(c.input), ParseState::complete) << nameOf(error);
        EXPECT_EQ(describe(request, head), c.expected);
    }
}

// A length of 0 counts as no body, and repeated lengths pass if they agree once trimmed. When a
// 1.1 request is chunked, the length needn't even be a number: "nonsense" is accepted,
// contentLength stays 0 and lengthAndChunked records that both fields were there.
TEST_F(RequestParserTest, DescribesTheBody) {
    struct Case {
        std::string headers;
        const char* version;
        BodyKind kind;
        std::int64_t length;
        bool both;
        bool before11 = false;
    };
    const Case cases[] = {
        {"Content-Length: 5\r\n", "1.1", BodyKind::length, 5, false},
        {"Content-Length: 0\r\n", "1.1", BodyKind::none, 0, false},
        {"Content-Length: 7\r\nContent-Length:  7 \r\n", "1.1", BodyKind::length, 7, false},
        {"Content-Length: 9223372036854775807\r\n", "1.1", BodyKind::length, 9223372036854775807, false},
        {"Content-Length: 0000000000000000042\r\n", "1.1", BodyKind::length, 42, false},
        {"Transfer-Encoding:  Chunked \r\n", "1.1", BodyKind::chunked, 0, false},
        {"Content-Length: nonsense\r\nTransfer-Encoding: chunked\r\n", "1.1", BodyKind::chunked, 0, true},
        {"Content-Length: 3\r\n", "1.0", BodyKind::length, 3, false},
        // Before 1.1 Transfer-Encoding frames nothing, yet a proxy may have framed by it: it is
        // dropped, no body is read, whatever the length, and the answer is the last.
        {"Transfer-Encoding: chunked\r\n", "1.0", BodyKind::none, 0, false, true},
        {"Transfer-Encoding: gzip\r\nContent-Length: 3\r\n", "1.0", BodyKind::none, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // The Host line keeps the 1.1 rows from failing as missingHost; the last CRLF ends the
        // head after the case's own lines.
        const std::string bytes = std::string("POST / HTTP/") + c.version + "\r\nHost: h\r\n" + c.headers + "\r\n";
        ASSERT_EQ(parse(bytes), ParseState::complete) << nameOf(error);
        EXPECT_EQ(head.bodyKind, c.kind);
        EXPECT_EQ(head.contentLength, c.length);
        EXPECT_EQ(head.lengthAndChunked, c.both);
        // Read directly, because describe() doesn't print this flag.
        EXPECT_EQ(head.encodingBefore11, c.before11);
        if (std::string_view(c.version) == "1.0") {
            // The field itself must be gone, so code that reads the fields later can't frame by it
            // either.
            EXPECT_FALSE(request.hasHeader("Transfer-Encoding"));
        }
    }
}

// 100-continue is found as a list element in any letter case, and once it is found, another
// element such as foo doesn't set expectOther. A blank value counts as no expectation.
TEST_F(RequestParserTest, ReadsExpect) {
    struct Case {
        std::string field;
        bool expectContinue;
        bool expectOther;
    };
    const Case cases[] = {
        {"", false, false},
        {"Expect: 100-continue\r\n", true, false},
        {"expect: 100-CONTINUE\r\n", true, false},
        {"Expect: 100-continue, foo\r\n", true, false},
        {"Expect: foo\r\n", false, true},
        {"Expect:  \r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_EQ(parse("PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\n" + c.field + "\r\n"), ParseState::complete);
        EXPECT_EQ(head.expectContinue, c.expectContinue);
        EXPECT_EQ(head.expectOther, c.expectOther);
    }
}

struct ErrorCase {
    const char* why;
    std::string input;
    HeadError expected;
};

// Longer than a head may be, so a row holding it is tooLarge unless something earlier is wrong. It
// must be defined above kErrorCases, which builds strings from it: such objects in one source file
// are initialised in the order they are written.
const std::string kBig(1048576 + 5000, 'a');

// The first failing check decides, in the order a client sees the answers.
const ErrorCase kErrorCases[] = {
    {"request line without spaces", "GARBAGE\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"request line refused before a huge head", "GARBAGE\r\nX: " + kBig + "\r\n\r\n", HeadError::badRequest},
    {"empty request line", "\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"one space only", "GET /\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"empty method", " / HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"method not a token", "G(T / HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"empty target", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"third part with a space", "GET / HTTP/1.1 x\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"version without dot", "GET / HTTP/11\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"version lower case", "GET / http/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"version two digits", "GET / HTTP/1.10\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"target relative", "GET x HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"target bad escape", "GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"target control byte", "GET /a\x7f HTTP/1.1\r\nHost: h\r\n\r\n", HeadError::badRequest},
    {"obs-fold", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n", HeadError::badRequest},
    {"first field folded", "GET / HTTP/1.1\r\n\tHost: h\r\n\r\n", HeadError::badRequest},
    {"field without colon", "GET / HTTP/1.1\r\nHost h\r\n\r\n", HeadError::badRequest},
    {"bare CR line", "GET / HTTP/1.1\r\nHost: h\r\n\r\r\n", HeadError::badRequest},
    {"bad field line refused before a huge head", "GET / HTTP/1.1\r\nbad\r\nX: " + kBig, HeadError::badRequest},
    {"head too large", "GET / HTTP/1.1\r\nHost: h\r\nX: " + kBig + "\r\n\r\n", HeadError::tooLarge},
    {"too large wins over later checks", "GET / HTTP/2.0\r\nX: " + kBig + "\r\n\r\n", HeadError::tooLarge},
    {"two Host fields", "GET / HTTP/1.0\r\nhost: a\r\nHOST: a\r\n\r\n", HeadError::tooManyHosts},
    {"hosts before transfer coding", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\nTransfer-Encoding: gzip\r\n\r\n",
     HeadError::tooManyHosts},
    {"gzip then chunked", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
     HeadError::unsupportedTransferEncoding},
    {"two chunked fields", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
     HeadError::unsupportedTransferEncoding},
    {"empty transfer coding", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n\r\n", HeadError::unsupportedTransferEncoding},
    {"transfer coding before length", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: x\r\nContent-Length: x\r\n\r\n",
     HeadError::unsupportedTransferEncoding},
    {"length not digits", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1a\r\n\r\n", HeadError::badRequest},
    {"length with sign", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +1\r\n\r\n", HeadError::badRequest},
    {"length negative", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n", HeadError::badRequest},
    {"length empty", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: \r\n\r\n", HeadError::badRequest},
    {"length list", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5, 5\r\n\r\n", HeadError::badRequest},
    {"length 20 digits", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 00000000000000000001\r\n\r\n", HeadError::badRequest},
    {"length overflows", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n", HeadError::badRequest},
    {"lengths differ", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", HeadError::badRequest},
    {"length before version", "POST / HTTP/2.0\r\nContent-Length: x\r\n\r\n", HeadError::badRequest},
    {"version 2", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", HeadError::unsupportedVersion},
    {"version 0.9", "GET / HTTP/0.9\r\n\r\n", HeadError::unsupportedVersion},
    {"preface needs PRI", "GET * HTTP/2.0\r\n\r\n", HeadError::unsupportedVersion},
    {"preface needs 2.0", "PRI * HTTP/3.0\r\n\r\n", HeadError::unsupportedVersion},
    {"missing Host", "GET / HTTP/1.1\r\n\r\n", HeadError::missingHost},
    {"absolute form still needs Host", "GET http://a/ HTTP/1.1\r\n\r\n", HeadError::missingHost},
    {"name with blank is not Host", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", HeadError::missingHost},
    {"missing Host before bad name", "GET / HTTP/1.1\r\nX Y: z\r\n\r\n", HeadError::missingHost},
    {"blank in Host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", HeadError::malformedHost},
    {"user in Host", "GET / HTTP/1.1\r\nHost: u@a\r\n\r\n", HeadError::malformedHost},
    {"slash in Host", "GET / HTTP/1.0\r\nHost: a/b\r\n\r\n", HeadError::malformedHost},
    {"non-ASCII Host", "GET / HTTP/1.1\r\nHost: \xC3\xA9\r\n\r\n", HeadError::malformedHost},
    {"Host before bad fields", "GET / HTTP/1.1\r\nX\x01: y\r\nHost: a b\r\n\r\n", HeadError::malformedHost},
    {"name with blank", "GET / HTTP/1.0\r\nHost : h\r\n\r\n", HeadError::invalidHeaderName},
    {"name with quote", "GET / HTTP/1.1\r\nHost: h\r\nX\"Y: z\r\n\r\n", HeadError::invalidHeaderName},
    {"empty name", "GET / HTTP/1.1\r\nHost: h\r\n: b\r\n\r\n", HeadError::invalidHeaderName},
    {"value with control byte", "GET / HTTP/1.1\r\nHost: h\r\nX: a\x01z\r\n\r\n", HeadError::invalidHeaderValue},
    {"value with DEL", "GET / HTTP/1.1\r\nHost: h\r\nX: a\x7fz\r\n\r\n", HeadError::invalidHeaderValue},
    {"value with bare CR", "GET / HTTP/1.1\r\nHost: h\r\nX: a\rz\r\n\r\n", HeadError::invalidHeaderValue},
    {"value with NUL", std::string("GET / HTTP/1.1\r\nHost: h\r\nX: a") + '\0' + "z\r\n\r\n", HeadError::invalidHeaderValue},
    {"bad value before bad name", "GET / HTTP/1.1\r\nHost: h\r\nA: \x01\r\nB C: d\r\n\r\n", HeadError::invalidHeaderValue},
    {"bad name before bad value", "GET / HTTP/1.1\r\nHost: h\r\nB C: d\r\nA: \x01\r\n\r\n", HeadError::invalidHeaderName},
};

// Taken together, the rows fix this order: the request line and the shape of the lines as they
// come in, the size, repeated Host, transfer coding, length, version, missing Host, malformed
// Host, then names and values field by field. So "Host : h" is missingHost at HTTP/1.1, where no
// field is named just Host, but at 1.0, where none is needed, it gets as far as invalidHeaderName.
TEST_F(RequestParserTest, RefusesWithTheFirstFailingCheck) {
    for (const ErrorCase& c : kErrorCases) {
        // Traces the label and not the input, which runs past a million bytes in some rows.
        SCOPED_TRACE(c.why);
        EXPECT_EQ(nameOf(errorOf(c.input)), nameOf(c.expected));
    }
}

// Every byte value at every position of a long value: only control bytes but tab are refused.
TEST_F(RequestParserTest, ValueBytesAtEveryPosition) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        if (c == '\n' || c == '\r' || c == ' ') continue;  // line ends, and blanks that are trimmed
        // Tests the int, because char may be signed: 0x80 would then be negative, fall below 0x20
        // and wrongly count as a control byte.
        const bool bad = (byte < 0x20 && c != '\t') || byte == 0x7F;
        // Tries offsets 1, 4, 7, 10, 13 and 16 of the 20 bytes. The first and last bytes are left
        // alone, since a tab there would be trimmed and prove nothing.
        for (std::size_t pos = 1; pos < 19; pos += 3) {
            std::string value(20, 'v');
            value[pos] = c;
            SCOPED_TRACE(std::to_string(byte) + " at " + std::to_string(pos));
            EXPECT_EQ(nameOf(errorOf("GET / HTTP/1.1\r\nHost: h\r\nX: " + value + "\r\n\r\n")),
                      bad ? "invalidHeaderValue" : "none");
        }
    }
}

// A close before any byte is connectionClosed, a close inside the head is badRequest, and without
// a close the same bytes just need more.
TEST_F(RequestParserTest, EndOfInput) {
    EXPECT_EQ(nameOf(errorOf("", true)), "connectionClosed");
    EXPECT_EQ(nameOf(errorOf("GET / HT", true)), "badRequest");
    EXPECT_EQ(nameOf(errorOf("GET / HTTP/1.1\r\nHost: h\r\n", true)), "badRequest");
    EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: h\r\n"), ParseState::needMore);
    EXPECT_EQ(parse(""), ParseState::needMore);
    // A complete head is taken even when the peer has closed.
    EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: h\r\n\r\n", true), ParseState::complete);
}

TEST_F(RequestParserTest, HeadSizeLimit) {
    const std::string start = "GET / HTTP/1.1\r\nHost: h\r\nX: ";
    const std::string end = "\r\n\r\n";
    // The filler makes up whatever the fixed text leaves, so the head is exactly kMaxHeadBytes
    // long, final blank line included.
    const std::string exact = start + std::string(kMaxHeadBytes - start.size() - end.size(), 'a') + end;
    ASSERT_EQ(exact.size(), kMaxHeadBytes);
    EXPECT_EQ(parse(exact), ParseState::complete);
    EXPECT_EQ(head.headSize, kMaxHeadBytes);

    const std::string over = start + std::string(kMaxHeadBytes - start.size() - end.size() + 1, 'a') + end;
    EXPECT_EQ(nameOf(errorOf(over)), "tooLarge");
    // Refused as soon as the limit is buffered, without waiting for the rest.
    EXPECT_EQ(nameOf(errorOf(over.substr(0, kMaxHeadBytes))), "tooLarge");
    // With one byte less the limit isn't reached, and the parser only asks for more.
    EXPECT_EQ(parse(over.substr(0, kMaxHeadBytes - 1)), ParseState::needMore);

    // Many short lines instead of one long one, to show that the limit counts the head as a whole.
    std::string manyLines = "GET / HTTP/1.1\r\nHost: h\r\n";
    while (manyLines.size() <= kMaxHeadBytes) manyLines += "X-Field: value\r\n";
    EXPECT_EQ(nameOf(errorOf(manyLines + "\r\n")), "tooLarge");
}

TEST_F(RequestParserTest, CompleteHeadTellsHowManyBytesItTook) {
    const std::string head1 = "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\n";
    const std::string bytes = head1 + "abcGET /b HTTP/1.1\r\n";
    ASSERT_EQ(parse(bytes), ParseState::complete);
    // headSize is where the body starts; adding contentLength, here 3, gives the start of the next
    // request.
    EXPECT_EQ(head.headSize, head1.size());
    // Nine bytes end inside the request line, at "POST /a H", and the input is over, so the head
    // is refused. answer() must give the same text as fixedAnswer for that error.
    const HeadParse refused = parseRequestHead(buffer.data(), 9, true, request);
    EXPECT_EQ(refused.state, ParseState::error);
    EXPECT_EQ(refused.answer(), fixedAnswer(HeadError::badRequest));
}

TEST(RequestHeadReader, ErrorIsStickyUntilReset) {
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    std::string bad = "GARBAGE\r\n";
    EXPECT_EQ(parser.feed(bad.data(), bad.size(), false, request, head), ParseState::error);
    EXPECT_EQ(nameOf(parser.error()), "badRequest");
    std::string good = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    // The same bytes complete after reset(), so only the kept error can explain this refusal.
    EXPECT_EQ(parser.feed(good.data(), good.size(), false, request, head), ParseState::error);
    parser.reset();
    EXPECT_EQ(parser.feed(good.data(), good.size(), false, request, head), ParseState::complete);
}

// The pure entry over `bytes` as one text: the state, and the request or the error.
std::string readWhole(std::string_view bytes, bool atEof = false) {
    std::string buffer(bytes);
    Request request;
    const HeadParse parsed = parseRequestHead(buffer.data(), buffer.size(), atEof, request);
    // Turned into text before returning, because the request's views point into the local buffer.
    if (parsed.state == ParseState::complete) return describe(request, parsed.head);
    if (parsed.state == ParseState::error) return "error " + nameOf(parsed.error);
    return "needMore";
}

// The streaming reader fed `message` in two pieces; the second call sees the first piece in a new
// buffer, as when the connection's buffer grows.
std::string readInTwoPieces(std::string_view message, std::size_t split) {
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    std::string first(message.substr(0, split));
    // first has to stay alive to the end: if this call already decides, the request's views point
    // into it.
    ParseState state = parser.feed(first.data(), first.size(), false, request, head);
    std::string buffer;
    if (state == ParseState::needMore) {
        // Built from first and not from message, so names the parser has already rewritten go into
        // the second call as they are. feed() takes the whole head so far, not just the new bytes.
        buffer = first + std::string(message.substr(split));
        state = parser.feed(buffer.data(), buffer.size(), false, request, head);
    }
    if (state == ParseState::complete) return describe(request, head);
    if (state == ParseState::error) return "error " + nameOf(parser.error());
    return "needMore";
}

// Each message must be decided by its own bytes; the one with "no colon" has no final blank line,
// yet its bad line is enough.
const std::string kSplitMessages[] = {
    "POST /up%2Fload?q HTTP/1.1\r\nhost: example.com\r\ncontent-length: 3\r\nx-a:  1 \r\n\r\nabc",
    "GET /x HTTP/1.0\nAccept: */*\n\n",
    "GET / HTTP/1.1\r\nHost: h\r\nX: a\x01\r\n\r\n",
    "GET / HTTP/1.1\r\nHost: h\r\nno colon\r\n",
    "GET / HTTP/1.1\r\n\r\n",
    "GARBAGE\r\nHost: h\r\n\r\n",
    "GET / HTTP/1.1\r\nHost: h\r\n\r\r\n",
    "GET / HTTP/1.1\r\nHost: h\r\n : x\r\n\r\n",
};

// A prefix of a message is either not yet decided or decided as the whole message is, and the
// streaming reader agrees with the pure entry wherever the bytes are cut.
TEST(RequestParserSplitTest, SameResultAtEverySplitPoint) {
    for (const std::string& message : kSplitMessages) {
        SCOPED_TRACE(message);
        const std::string whole = readWhole(message);
        ASSERT_NE(whole, "needMore");
        // Both ends are included: at 0 the first feed gets no bytes, at the full size it gets them
        // all.
        for (std::size_t split = 0; split <= message.size(); ++split) {
            SCOPED_TRACE(split);
            // A prefix may be decided early: the GARBAGE line is refused without the Host line
            // after it. In the first message a cut inside "abc" gives the same text as the whole,
            // since the description doesn't cover the body bytes.
            const std::string prefix = readWhole(message.substr(0, split));
            if (prefix != "needMore") {
                EXPECT_EQ(prefix, whole);
            }
            EXPECT_EQ(readInTwoPieces(message, split), whole);
        }
    }
}

TEST(RequestParserSplitTest, PipelinedRequestsOneByteAtATime) {
    const std::string stream =
        "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc"
        "GET /b?x HTTP/1.1\r\nhost: h\r\nconnection: close\r\n\r\n";
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    std::vector<std::string> seen;
    // Offset in the stream of the request being read; buffer holds that request's bytes and no
    // others.
    std::size_t start = 0;
    std::string buffer;
    while (start < stream.size()) {
        // Grow the buffer one byte at a time, in a new allocation each time.
        std::size_t taken = 0;
        for (ParseState state = ParseState::needMore; state == ParseState::needMore;) {
            // Stops the test if a head doesn't complete, where the next line would read past the
            // stream.
            ASSERT_LT(start + taken, stream.size());
            std::string grown = buffer + stream[start + taken];
            // After the swap, grown holds the old bytes and gives them up at the end of the round,
            // so a pointer the parser kept from an earlier call would dangle.
            buffer.swap(grown);
            ++taken;
            state = parser.feed(buffer.data(), buffer.size(), false, request, head);
            ASSERT_NE(state, ParseState::error) << nameOf(parser.error());
        }
        // Must come before buffer.clear(), as the request points into the buffer.
        seen.push_back(describe(request, head));
        // The body is skipped, not fed: the first head is 48 bytes and its body 3, so the second
        // request starts at 51, and its 49 bytes reach the end at 100.
        start += head.headSize + static_cast<std::size_t>(head.contentLength);
        buffer.clear();
        parser.reset();
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "POST|/a|/a||-|1.1|||h|Content-Length=3;|48|length|3|||");
    EXPECT_EQ(seen[1], "GET|/b?x|/b|x|?|1.1|||h|Connection=close;|49|none|0|||");
}

// A long head fed in many small reads: the reader refuses at the limit and does not read the
// lines again on every call (a quadratic reader would take minutes here).
TEST(RequestParserSplitTest, LongHeadInSmallReads) {
    // Runs past the limit with no blank line, so the size is the only ground for a refusal.
    std::string stream = "GET / HTTP/1.1\r\nHost: h\r\n";
    while (stream.size() < kMaxHeadBytes + 100) stream += "X-Field: value\r\n";
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    ParseState state = ParseState::needMore;
    std::size_t size = 0;
    while (state == ParseState::needMore && size < stream.size()) {
        // size is the total so far: each call passes the stream from its start with up to seven
        // bytes more, and the reader must go on from where it stopped.
        size = std::min(stream.size(), size + 7);
        state = parser.feed(stream.data(), size, false, request, head);
    }
    EXPECT_EQ(state, ParseState::error);
    EXPECT_EQ(nameOf(parser.error()), "tooLarge");
    // Holds the other side as well: the refusal mustn't come before the limit is buffered.
    EXPECT_GE(size, kMaxHeadBytes);
}

TEST(FixedAnswerTest, ExactBytes) {
    // There is no Content-Length, so with Connection: close the body ends where the connection
    // does.
    const std::string block = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    // The reason stands twice, in the status line and in the body; 431 and the plain 400 repeat
    // their status the same way, while 501 has a body text of its own.
    auto withText = [&](const std::string& text) {
        return "HTTP/1.1 400 Bad Request: " + text + block + "400 Bad Request: " + text;
    };
    struct Case {
        HeadError error;
        std::string bytes;
    };
    const Case cases[] = {
        {HeadError::none, ""},
        {HeadError::connectionClosed, ""},
        {HeadError::tooLarge,
         "HTTP/1.1 431 Request Header Fields Too Large" + block + "431 Request Header Fields Too Large"},
        {HeadError::unsupportedTransferEncoding, "HTTP/1.1 501 Not Implemented" + block + "Unsupported transfer encoding"},
        {HeadError::missingHost, withText("missing required Host header")},
        {HeadError::tooManyHosts, withText("too many Host headers")},
        {HeadError::malformedHost, withText("malformed Host header")},
        {HeadError::invalidHeaderName, withText("invalid header name")},
        {HeadError::invalidHeaderValue, withText("invalid header value")},
        {HeadError::unsupportedVersion, withText("unsupported protocol version")},
        {HeadError::badRequest, "HTTP/1.1 400 Bad Request" + block + "400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.error));
        // none and connectionClosed give empty text, so a caller has nothing to send for them.
        EXPECT_EQ(fixedAnswer(c.error), c.bytes);
    }
}

}  // namespace
}  // namespace defview

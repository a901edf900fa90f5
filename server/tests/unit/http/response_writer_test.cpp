// How the writer frames what a handler answers: the exact head bytes, the body bytes that follow
// and whether the connection closes after them.

#include "http/response_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace defview {
namespace {

// Stands for the Date line, whose value changes with the clock.
const std::string kDate = "Date: <now>";
// Expected where the writer works out the type of kSmallBody or kLargeBody by itself.
const std::string kTextType = "Content-Type: text/plain; charset=utf-8";

// Above the body buffer, so that it leaves before the handler returns.
const std::string kLargeBody(3000, 'x');
// 11 bytes, the number that kLength11 spells out.
const std::string kSmallBody = "hello world";

// What one run of a handler produced, split after the blank line so that head and body can be
// compared separately.
struct Exchange {
    std::string head;  // with its Date line replaced by kDate
    std::string body;
    bool closes = false;
    int dateLines = 0;
    // Stays true when there is no Date line at all, so it means something only together with
    // dateLines.
    bool dateWellFormed = true;
    std::string dateValue;
};

// Ends each line with CRLF and adds the empty line that closes a head. The result is compared as
// one string, so the order of the lines counts.
std::string headOf(std::initializer_list<std::string_view> lines) {
    std::string head;
    for (std::string_view line : lines) head.append(line).append("\r\n");
    return head + "\r\n";
}

// Writes each chunk as its size in lower-case hex, CRLF, the data and CRLF, then the zero chunk
// that ends the body: 3000 bytes get the size line bb8. An empty chunk in the list would read as
// that end, so callers pass only non-empty ones.
std::string chunked(std::initializer_list<std::string_view> chunks) {
    std::string body;
    for (std::string_view chunk : chunks) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", chunk.size());
        body.append(size).append("\r\n").append(chunk).append("\r\n");
    }
    return body + "0\r\n\r\n";
}

// The parts of a request that the framing tests vary. The views do not own their text, which has
// to outlive the call to exchange(); the literals used here do.
struct RequestSpec {
    std::string_view method = "GET";
    int minor = 1;
    std::string_view connection;  // value of the request's Connection field; none when empty
};

const RequestSpec kGet{"GET", 1, ""};
const RequestSpec kHead{"HEAD", 1, ""};

using Handler = std::function<void(ResponseWriter&)>;

// Runs the handler against a fresh writer and takes the output apart. finish() has to follow the
// handler because a small body is still buffered then, and closeAfter() is read once the answer is
// complete. If the output has no blank line, all of it goes into head and the body stays empty.
Exchange exchange(const RequestSpec& spec, const Handler& handler, bool forceClose = false) {
    Request request;
    request.method = spec.method;
    request.target = "/x";
    request.path = "/x";
    request.versionMinor = spec.minor;
    // An empty connection adds no field at all, rather than a field with an empty value.
    if (!spec.connection.empty()) request.fields.push_back({"Connection", spec.connection});
    std::string out;
    std::string bodyBuffer;
    ResponseWriter writer(request, out, bodyBuffer);
    // Has to come before the handler, since a large write sends the head while the handler is
    // still running.
    if (forceClose) writer.forceClose();
    handler(writer);
    writer.finish();

    Exchange result;
    result.closes = writer.closeAfter();
    // The first blank line ends the head; a later one can belong to the body, as at the end of a
    // chunked one.
    const std::size_t end = out.find("\r\n\r\n");
    if (end == std::string::npos) {
        result.head = out;
        return result;
    }
    result.body = out.substr(end + 4);
    // The 4 bytes of the blank line stay with the head, to match what headOf() builds.
    const std::string head = out.substr(0, end + 4);
    // Static, so the pattern is compiled once for all exchanges. It checks the shape and not the
    // calendar: day 39 or hour 29 would still match.
    static const std::regex imfFixdate(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9] GMT");
    // Rebuilds the head line by line with the Date value masked. The head ends in CRLF, so find()
    // succeeds for each line, and the empty last line is copied as well.
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t lineEnd = head.find("\r\n", at);
        const std::string line = head.substr(at, lineEnd - at);
        if (line.starts_with("Date: ")) {
            ++result.dateLines;
            // Skips the six characters of "Date: ".
            result.dateValue = line.substr(6);
            if (!std::regex_match(result.dateValue, imfFixdate)) result.dateWellFormed = false;
            result.head += kDate;
        } else {
            result.head += line;
        }
        result.head += "\r\n";
        at = lineEnd + 2;
    }
    return result;
}

// Uses EXPECT throughout, so one call reports all its differences. The answer must carry exactly
// one Date line, and in the fixed format.
void expectExchange(const Exchange& got, const std::string& head, const std::string& body, bool closes) {
    EXPECT_EQ(got.head, head);
    EXPECT_EQ(got.body, body);
    EXPECT_EQ(got.closes, closes);
    EXPECT_EQ(got.dateLines, 1);
    EXPECT_TRUE(got.dateWellFormed);
}

enum class Body {
    small,  // fits the buffer, no length named
    named,  // outgrows the buffer, Content-Length named by the handler
    large,  // outgrows the buffer, no length named
};

// Indexed by the numeric value of Body, so the order has to follow the enum.
const char* const kBodyNames[] = {"small", "named", "large"};

// Produces the body of one framing row. Content-Length has to be set before write(), because
// kLargeBody outgrows the buffer and the head leaves during that call.
void answer(ResponseWriter& writer, Body body) {
    switch (body) {
        case Body::small:
            writer.write(kSmallBody);
            break;
        case Body::named:
            writer.header().set("Content-Length", std::to_string(kLargeBody.size()));
            writer.write(kLargeBody);
            break;
        case Body::large:
            writer.write(kLargeBody);
            break;
    }
}

// One combination of version, body, method and Connection value, with the exact output expected.
// For HEAD, sent is empty but the head still names a known length; with an open length it has no
// framing line at all.
struct FramingCase {
    int minor;
    Body body;
    std::string_view method;
    std::string_view connection;
    std::string head;
    std::string sent;  // the body bytes after the head
    bool closes;
};

// One write larger than the buffer goes out as a single chunk and is not cut at the buffer size.
// This string and the head lines below are used to build kFraming at startup, and objects in one
// file are initialised in the order they are defined, so they have to stay above the table.
const std::string kChunkedLarge = chunked({kLargeBody});
// The head lines of the table below.
const std::string kOk11 = "HTTP/1.1 200 OK";
const std::string kOk10 = "HTTP/1.0 200 OK";
const std::string kClose = "Connection: close";
const std::string kKeepAlive = "Connection: keep-alive";
const std::string kLength11 = "Content-Length: 11";
const std::string kNamed3000 = "Content-Length: 3000";
const std::string kChunkedCoding = "Transfer-Encoding: chunked";

// Line order is part of what is expected: a length named by the handler comes before Content-Type,
// a measured one after Date. HTTP/1.0 rows that close carry no Connection line, as closing is the
// default there. Compare the last 1.0 keep-alive rows for the large body: GET has to close to mark
// the end, while HEAD sends no body and can stay open.
const std::vector<FramingCase> kFraming = {
    // HTTP/1.1: open unless asked to close; an open length is chunked.
    {1, Body::small, "GET", "", headOf({kOk11, kTextType, kDate, kLength11}), kSmallBody, false},
    {1, Body::small, "GET", "close", headOf({kOk11, kTextType, kClose, kDate, kLength11}), kSmallBody, true},
    {1, Body::small, "HEAD", "", headOf({kOk11, kTextType, kDate, kLength11}), "", false},
    {1, Body::small, "HEAD", "close", headOf({kOk11, kTextType, kClose, kDate, kLength11}), "", true},
    {1, Body::named, "GET", "", headOf({kOk11, kNamed3000, kTextType, kDate}), kLargeBody, false},
    {1, Body::named, "GET", "close", headOf({kOk11, kNamed3000, kTextType, kClose, kDate}), kLargeBody, true},
    {1, Body::named, "HEAD", "", headOf({kOk11, kNamed3000, kTextType, kDate}), "", false},
    {1, Body::named, "HEAD", "close", headOf({kOk11, kNamed3000, kTextType, kClose, kDate}), "", true},
    {1, Body::large, "GET", "", headOf({kOk11, kTextType, kChunkedCoding, kDate}), kChunkedLarge, false},
    {1, Body::large, "GET", "close", headOf({kOk11, kTextType, kClose, kChunkedCoding, kDate}), kChunkedLarge, true},
    {1, Body::large, "HEAD", "", headOf({kOk11, kTextType, kDate}), "", false},
    {1, Body::large, "HEAD", "close", headOf({kOk11, kTextType, kClose, kDate}), "", true},
    // HTTP/1.0: closed unless keep-alive is asked for and the length is known; an open length is
    // delimited by the close.
    {0, Body::small, "GET", "", headOf({kOk10, kTextType, kDate, kLength11}), kSmallBody, true},
    {0, Body::small, "GET", "close", headOf({kOk10, kTextType, kDate, kLength11}), kSmallBody, true},
    {0, Body::small, "GET", "keep-alive", headOf({kOk10, kTextType, kKeepAlive, kDate, kLength11}), kSmallBody, false},
    {0, Body::small, "HEAD", "", headOf({kOk10, kTextType, kDate, kLength11}), "", true},
    {0, Body::small, "HEAD", "close", headOf({kOk10, kTextType, kDate, kLength11}), "", true},
    {0, Body::small, "HEAD", "keep-alive", headOf({kOk10, kTextType, kKeepAlive, kDate, kLength11}), "", false},
    {0, Body::named, "GET", "", headOf({kOk10, kNamed3000, kTextType, kDate}), kLargeBody, true},
    {0, Body::named, "GET", "close", headOf({kOk10, kNamed3000, kTextType, kDate}), kLargeBody, true},
    {0, Body::named, "GET", "keep-alive", headOf({kOk10, kNamed3000, kTextType, kKeepAlive, kDate}), kLargeBody, false},
    {0, Body::named, "HEAD", "", headOf({kOk10, kNamed3000, kTextType, kDate}), "", true},
    {0, Body::named, "HEAD", "close", headOf({kOk10, kNamed3000, kTextType, kDate}), "", true},
    {0, Body::named, "HEAD", "keep-alive", headOf({kOk10, kNamed3000, kTextType, kKeepAlive, kDate}), "", false},
    {0, Body::large, "GET", "", headOf({kOk10, kTextType, kDate}), kLargeBody, true},
    {0, Body::large, "GET", "close", headOf({kOk10, kTextType, kDate}), kLargeBody, true},
    {0, Body::large, "GET", "keep-alive", headOf({kOk10, kTextType, kDate}), kLargeBody, true},
    {0, Body::large, "HEAD", "", headOf({kOk10, kTextType, kDate}), "", true},
    {0, Body::large, "HEAD", "close", headOf({kOk10, kTextType, kDate}), "", true},
    {0, Body::large, "HEAD", "keep-alive", headOf({kOk10, kTextType, kKeepAlive, kDate}), "", false},
};

TEST(ResponseWriterTest, FramesByVersionLengthMethodAndConnection) {
    for (const FramingCase& c : kFraming) {
        SCOPED_TRACE(::testing::Message() << "HTTP/1." << c.minor << " " << c.method << ", "
                                          << kBodyNames[static_cast<int>(c.body)] << " body, Connection '"
                                          << c.connection << "'");
        // RequestSpec starts with the method, while FramingCase starts with the minor version, so
        // the arguments are reordered here.
        const Exchange got = exchange({c.method, c.minor, c.connection}, [&](ResponseWriter& w) { answer(w, c.body); });
        expectExchange(got, c.head, c.sent, c.closes);
    }
}

// With no bytes written there is nothing to sniff, so the heads have no Content-Type. Zero counts
// as a known length, which lets the HTTP/1.0 keep-alive request keep its connection.
TEST(ResponseWriterTest, AnEmptyAnswerHasLengthZeroExceptForHead) {
    const Handler nothing = [](ResponseWriter&) {};
    expectExchange(exchange(kGet, nothing), headOf({"HTTP/1.1 200 OK", kDate, "Content-Length: 0"}), "", false);
    expectExchange(exchange(kHead, nothing), headOf({"HTTP/1.1 200 OK", kDate}), "", false);
    expectExchange(exchange({"GET", 0, "keep-alive"}, nothing),
                   headOf({"HTTP/1.0 200 OK", "Connection: keep-alive", kDate, "Content-Length: 0"}), "", false);
}

TEST(ResponseWriterTest, ChunksAreTheBlocksThatLeaveTheBuffer) {
    // Three writes of 1000: the third fills the buffer to 2048 and sends it, the rest leaves at the end.
    const std::string part(1000, 'y');
    const Exchange got = exchange(kGet, [&](ResponseWriter& w) {
        // write() returns true while the answer can have a body; the test of statuses without one
        // expects false.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(w.write(part));
    });
    // 3000 bytes in all, so the chunks hold 2048 and 952 bytes, and the cut falls 48 bytes into
    // the third write.
    const std::string all = part + part + part;
    expectExchange(got, headOf({"HTTP/1.1 200 OK", kTextType, "Transfer-Encoding: chunked", kDate}),
                   chunked({std::string_view(all).substr(0, 2048), std::string_view(all).substr(2048)}), false);
}

// exchange() calls forceClose() before the handler runs. The close wins over the keep-alive of the
// HTTP/1.0 request, and there it is written out, unlike in the framing table, where 1.0 answers
// close without a Connection line.
TEST(ResponseWriterTest, ForcedCloseIsAnnouncedOnEitherVersion) {
    const Handler small = [](ResponseWriter& w) { w.write(kSmallBody); };
    expectExchange(exchange(kGet, small, true),
                   headOf({"HTTP/1.1 200 OK", kTextType, "Connection: close", kDate, "Content-Length: 11"}), kSmallBody,
                   true);
    expectExchange(exchange({"GET", 0, "keep-alive"}, small, true),
                   headOf({"HTTP/1.0 200 OK", kTextType, "Connection: close", kDate, "Content-Length: 11"}), kSmallBody,
                   true);
}

// The handler names a type, a length and a transfer coding for each status, and the heads show
// what is left. Length and coding go in all cases, Content-Type goes for 304 only, and X-Kept
// shows that other fields pass through.
TEST(ResponseWriterTest, StatusesWithoutBodyDropBodyAndFraming) {
    struct Case {
        int status;
        RequestSpec request;
        std::string head;
        bool closes;
    };
    const std::vector<Case> cases = {
        {100, kGet, headOf({"HTTP/1.1 100 Continue", "Content-Type: application/json", "X-Kept: yes", kDate}), false},
        {204, kGet, headOf({"HTTP/1.1 204 No Content", "Content-Type: application/json", "X-Kept: yes", kDate}), false},
        {304, kGet, headOf({"HTTP/1.1 304 Not Modified", "X-Kept: yes", kDate}), false},
        // Nothing follows the head, so a 1.0 keep-alive holds without a length.
        {204, {"GET", 0, "keep-alive"},
         headOf({"HTTP/1.0 204 No Content", "Content-Type: application/json", "X-Kept: yes", "Connection: keep-alive",
                 kDate}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const Exchange got = exchange(c.request, [&](ResponseWriter& w) {
            w.header().set("X-Kept", "yes");
            w.header().set("Content-Type", "application/json");
            w.header().set("Content-Length", "5");
            w.header().set("Transfer-Encoding", "chunked");
            // Comes after the fields, since those set after setStatus() no longer reach the head.
            w.setStatus(c.status);
            // The handler learns from the return value that its bytes were not taken.
            EXPECT_FALSE(w.write("hello"));
        });
        expectExchange(got, c.head, "", c.closes);
    }
}

// The writer adds a type line unless the handler has set Content-Type, a non-empty
// Content-Encoding or Transfer-Encoding. An empty Content-Type still counts as named, while an
// empty Content-Encoding does not prevent sniffing.
TEST(ResponseWriterTest, SniffsTheTypeOnlyWhenNothingNamesIt) {
    struct Case {
        const char* why;
        Handler handler;
        std::string head;
        std::string sent;
    };
    // 11 bytes, as in the Content-Length lines below. The handlers capture it by reference, so it
    // has to live until the loop has run them.
    const std::string html = "<h1>Hi</h1>";
    const std::vector<Case> cases = {
        {"sniffed from the buffered body", [&](ResponseWriter& w) { w.write(html); },
         headOf({"HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8", kDate, "Content-Length: 11"}), html},
        {"sniffed from a first write larger than the buffer",
         [&](ResponseWriter& w) {
             // 3006 bytes in one write, so the type has to be found before the handler returns,
             // when the head leaves. They go out as one chunk with the size line bbe.
             w.write("<html>" + kLargeBody);
         },
         headOf({"HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8", "Transfer-Encoding: chunked", kDate}),
         chunked({"<html>" + kLargeBody})},
        {"named type kept",
         [&](ResponseWriter& w) {
             w.header().set("Content-Type", "application/json");
             w.write(html);
         },
         headOf({"HTTP/1.1 200 OK", "Content-Type: application/json", kDate, "Content-Length: 11"}), html},
        {"a named empty type stays empty",
         [&](ResponseWriter& w) {
             w.header().set("Content-Type", "");
             w.write(html);
         },
         headOf({"HTTP/1.1 200 OK", "Content-Type: ", kDate, "Content-Length: 11"}), html},
        {"encoded body not sniffed",
         [&](ResponseWriter& w) {
             w.header().set("Content-Encoding", "gzip");
             w.write(html);
         },
         headOf({"HTTP/1.1 200 OK", "Content-Encoding: gzip", kDate, "Content-Length: 11"}), html},
        {"an empty encoding does not count",
         [&](ResponseWriter& w) {
             w.header().set("Content-Encoding", "");
             w.write(html);
         },
         headOf({"HTTP/1.1 200 OK", "Content-Encoding: ", "Content-Type: text/html; charset=utf-8", kDate,
                 "Content-Length: 11"}),
         html},
        {"named transfer coding: neither sniffed nor measured, chunked once",
         [&](ResponseWriter& w) {
             // The 11 bytes would fit the buffer and could be measured, but the named coding
             // decides: they go out as one chunk of size b without a Content-Length.
             w.header().set("Transfer-Encoding", "chunked");
             w.write(html);
         },
         headOf({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", kDate}), chunked({html})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expectExchange(exchange(kGet, c.handler), c.head, c.sent, false);
    }
}

// Fields are added out of order and come out sorted by name, the two X-B values in the order they
// were added. The sniffed type and the measured length follow them.
TEST(ResponseWriterTest, HandlerHeadersInNameOrderAndKeptSafe) {
    const Exchange got = exchange(kGet, [](ResponseWriter& w) {
        w.header().add("X-B", "1");
        w.header().add("Cache-Control", "no-cache");
        // CR and LF each become one space, hence the two spaces in the expected line. Left as they
        // are, they would end the field and turn the rest of the value into a header line of its
        // own.
        w.header().add("X-A", "line\r\nInjected: yes");
        w.header().add("X-B", "2");
        w.header().add("X-C", "lone\nfeed");
        w.header().add("X-D", "lone\rreturn");
        // Takes the place of the writer's own Date, so the line appears once and in name order
        // among the handler's fields.
        w.header().set("Date", "Sun, 06 Nov 1994 08:49:37 GMT");
        w.setStatus(201);
        // The first setStatus() fixes both status and fields: X-After does not show up, and the
        // later 500 leaves 201 in force. The body written afterwards is still sniffed and
        // measured.
        w.header().set("X-After", "ignored");
        w.setStatus(500);
        w.write("ok");
    });
    EXPECT_EQ(got.head, headOf({"HTTP/1.1 201 Created", "Cache-Control: no-cache", kDate, "X-A: line  Injected: yes",
                                "X-B: 1", "X-B: 2", "X-C: lone feed", "X-D: lone return", kTextType,
                                "Content-Length: 2"}));
    EXPECT_EQ(got.dateLines, 1);
    // exchange() has masked the value in the head, so the handler's date is checked here.
    EXPECT_EQ(got.dateValue, "Sun, 06 Nov 1994 08:49:37 GMT");
}

// A close named by the handler also sets closeAfter(). The line appears once, among the handler's
// fields and so before the sniffed type, while a close added by the writer comes after it.
TEST(ResponseWriterTest, ConnectionCloseNamedByTheHandlerCloses) {
    const Exchange got = exchange(kGet, [](ResponseWriter& w) {
        w.header().set("Connection", "close");
        w.write("ok");
    });
    expectExchange(got, headOf({"HTTP/1.1 200 OK", "Connection: close", kTextType, kDate, "Content-Length: 2"}), "ok",
                   true);
}

// Each value gives the same answer as naming no length: the writer measures the 2 bytes of "ok"
// itself. A leading plus is refused too, and the last value is too large for 64 bits.
TEST(ResponseWriterTest, AnInvalidNamedLengthIsDropped) {
    for (const char* length : {"", "-1", "12a", "+5", "99999999999999999999"}) {
        SCOPED_TRACE(length);
        const Exchange got = exchange(kGet, [&](ResponseWriter& w) {
            w.header().set("Content-Length", length);
            w.write("ok");
        });
        expectExchange(got, headOf({"HTTP/1.1 200 OK", kTextType, kDate, "Content-Length: 2"}), "ok", false);
    }
}

// 599 is accepted although it has no registered reason, and the status line then spells out the
// number instead.
TEST(ResponseWriterTest, StatusLineOfUnregisteredAndInvalidCodes) {
    const Exchange got = exchange(kGet, [](ResponseWriter& w) { w.setStatus(599); });
    EXPECT_EQ(got.head, headOf({"HTTP/1.1 599 status code 599", kDate, "Content-Length: 0"}));
    // 99 and 1000 lie just outside the three-digit range. EXPECT_THROW catches the exception
    // inside the handler, so exchange() still runs to its end.
    for (int code : {0, 99, 1000, -200}) {
        exchange(kGet, [&](ResponseWriter& w) { EXPECT_THROW(w.setStatus(code), std::logic_error) << code; });
    }
}

// Has no pieces from the start; the test below asks whether the writer keeps the source, not what
// it yields.
struct EmptySource final : BodySource {
    bool next(BodyPiece&) override { return false; }
};

// Drives the writer directly, because exchange() does not hand out the body source.
TEST(ResponseWriterTest, BodySourceKeptOnlyWhenABodyIsSent) {
    struct Case {
        std::string_view method;
        int status;
        bool kept;
    };
    for (const Case& c : {Case{"GET", 200, true}, Case{"HEAD", 200, false}, Case{"GET", 304, false}}) {
        SCOPED_TRACE(::testing::Message() << c.method << " " << c.status);
        Request request;
        request.method = c.method;
        std::string out;
        std::string bodyBuffer;
        ResponseWriter writer(request, out, bodyBuffer);
        // Named by hand, since the body is not passed through write(), where it could be measured.
        writer.header().set("Content-Length", "8");
        writer.setStatus(c.status);
        writer.setBodySource(std::make_unique<EmptySource>());
        writer.finish();
        // A null result means that the writer did not keep the source, as for HEAD and for 304.
        EXPECT_EQ(writer.takeBodySource() != nullptr, c.kept);
        // The named length can still be read for 304, although the head leaves it out.
        EXPECT_EQ(writer.contentLength(), 8);
        // Nothing follows the head in out, not even for the GET whose source was kept.
        EXPECT_TRUE(out.ends_with("\r\n\r\n"));
        EXPECT_EQ(out.find("Content-Length") != std::string::npos, c.status != 304);
    }
}

}  // namespace
}  // namespace defview

// Requests with the same head in one pass share the open, the file's bytes and the answer's head:
// each still gets exactly the bytes it would get alone.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::Response;
using e2e::ServerProcess;

// The answer as received, without its Date line (the second may turn between two answers).
std::string withoutDate(const Response& response) {
    std::string head = response.rawHead;
    // Starts at the CRLF before the field name, so that only a whole header line can match.
    const std::size_t date = head.find("\r\nDate: ");
    // The search for the line's end skips the two bytes of the leading CRLF. That CRLF goes with
    // the line and the one after it stays, so the neighbouring lines remain properly separated.
    if (date != std::string::npos) head.erase(date, head.find("\r\n", date + 2) - date);
    return head + response.body;
}

// For each case, one request on a connection of its own gives the reference answer. Three copies
// then go out on a second connection, and each answer must equal the reference.
TEST(SharedAnswers, PipelinedRequestsWithTheSameHeadGetTheBytesOfOneAlone) {
    e2e::ScratchDir dir;
    dir.write("static/index.html", "<h1>viewer</h1>");
    // 40003 bytes in all, so the range 39998- below yields the five bytes "aaend".
    dir.write("static/app.js", std::string(40000, 'a') + "end");
    dir.write("static/notes", "plain words");
    ServerProcess server = ServerProcess::start(dir.path(), {"-static", "static"});
    struct Case {
        std::string head;
        // Must be true for HEAD cases, or the reader would take the stated length for a body to
        // come.
        bool headRequest = false;
    };
    // The HTTP/1.0 case needs its keep-alive header: without it the connection would close after
    // the first answer and the other two copies would be lost.
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"HEAD / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"GET /app.js HTTP/1.1\r\nHost: a\r\nRange: bytes=39998-\r\n\r\n"},
        {"GET /app.js HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"GET /notes HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"},
        {"GET /app.js HTTP/1.1\r\nHost: a\r\nRange: bytes=0-1,5-6\r\n\r\n"},
        {"GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"GET /missing HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"HEAD /missing HTTP/1.1\r\nHost: a\r\n\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        e2e::Client alone(server.port());
        alone.send(c.head);
        std::optional<Response> expected = alone.read(c.headRequest);
        ASSERT_TRUE(expected);

        e2e::Client pipelined(server.port());
        // Sent as one text, so that the server can find all three requests waiting together.
        pipelined.send(c.head + c.head + c.head);
        for (int i = 0; i < 3; ++i) {
            std::optional<Response> got = pipelined.read(c.headRequest);
            ASSERT_TRUE(got) << "answer " << i;
            if (expected->header("Content-Type").value_or("").starts_with("multipart/")) {
                // A fresh boundary for every answer: only the status and the length are the same.
                EXPECT_EQ(got->status, expected->status);
                EXPECT_EQ(got->body.size(), expected->body.size());
                continue;
            }
            EXPECT_EQ(withoutDate(*got), withoutDate(*expected)) << "answer " << i;
        }
    }
}

TEST(SharedAnswers, AClosingRequestAfterKeptOnesIsAnsweredAndClosed) {
    e2e::ScratchDir dir;
    dir.write("static/index.html", "<h1>viewer</h1>");
    ServerProcess server = ServerProcess::start(dir.path(), {"-static", "static"});
    const std::string keep = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string close = "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    e2e::Client client(server.port());
    // The second request asks for the same page but ends the connection, so its head must differ
    // from the first one's. The third comes after that close and gets no answer.
    client.send(keep + close + close);
    std::optional<Response> first = client.read();
    std::optional<Response> second = client.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "<h1>viewer</h1>");
    // HTTP/1.1 keeps connections open by default, so a kept answer needs no Connection header.
    EXPECT_FALSE(first->header("Connection"));
    EXPECT_EQ(second->body, "<h1>viewer</h1>");
    EXPECT_EQ(second->header("Connection").value_or(""), "close");
    EXPECT_TRUE(client.closedByPeer());
}

}  // namespace

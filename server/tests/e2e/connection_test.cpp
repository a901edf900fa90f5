// The connection layer and the dispatcher, served in-process over a route table of test handlers
// that name themselves, so that framing, persistence and the fixed answers can be checked byte
// for byte without the file routes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "routing/dispatch.hpp"
#include "serving/server.hpp"
#include "harness.hpp"

namespace {

using namespace defview;

// The answer body is the route's name, a space and the request path, so one string comparison
// shows both which route was chosen and the path it was handed: "view /api/view" for a request to
// /api/%76iew. The name is captured by value because the handler outlives this call.
Handler naming(std::string name) {
    return [name](ResponseWriter& writer, const Request& request) {
        writer.write(name + " " + request.path);
    };
}

// One server for the whole test program, with its standard error in a file. It is stopped when
// the program ends: shutting the listening socket down makes accepting fail for good, which ends
// serve(), and the thread that ran it is joined.
class InProcessServer {
public:
    // The function-local static is built on the first call, so the server starts with the first
    // test that asks for it. All tests share this one server, its port and its log, so a test must
    // not rely on the log being empty.
    static InProcessServer& instance() {
        static InProcessServer server;
        return server;
    }
    int port() const { return port_; }
    // Reads the whole file afresh on each call and so returns everything logged since the
    // program's server started, not only what the current test caused.
    std::string log() const {
        std::ifstream in(logPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    ~InProcessServer() {
        ::shutdown(control_.get(), SHUT_RDWR);
        // The join has to finish before the members are destroyed, because serve() works on
        // routes_ by reference. Destroying a std::thread that is still joinable would also end the
        // program through std::terminate.
        if (thread_.joinable()) thread_.join();
        ::unlink(logPath_.c_str());
    }
    // The serving thread's lambda captures this and hands out a reference to routes_, so the
    // object has to stay at one address for as long as the thread runs.
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

private:
    InProcessServer() {
        // The process id in the name keeps test programs that run at the same time from writing
        // into each other's log.
        logPath_ = "/tmp/defview-connection-test-" + std::to_string(::getpid()) + ".log";
        // Descriptor 2 is replaced by this file for the whole process, so from here on whatever
        // the program writes to standard error lands here, not only the server's lines. O_TRUNC
        // drops what an earlier process with the same id may have left, and O_APPEND puts each
        // write at the current end.
        int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ::dup2(logFd, 2);
        ::close(logFd);

        // The four prefixes are registered only with their trailing slash, which is what the tests
        // of /data, /docs and /api redirecting to the slashed form rest on. /api/view is
        // registered beside its parent /api/: the exact path must reach "view", while /api/view/
        // and /api/viewer must fall back to "api".
        routes_.addRoute("/data/", naming("data"));
        routes_.addRoute("/template/", naming("template"));
        routes_.addRoute("/docs/", naming("docs"));
        routes_.addRoute("/api/", naming("api"));
        routes_.addRoute("/api/view", naming("view"));
        // The root route takes whatever no longer route matches. Its special paths each provoke
        // one behaviour of the response writer or the connection; any other path is echoed after
        // "root", which is how the tests tell one answer on a connection from the next.
        routes_.addRoute("/", [](ResponseWriter& writer, const Request& request) {
            if (request.path == "/big") {
                // 3000 bytes is enough for the answer to go out without a Content-Length: the
                // exact cases expect one chunk of hex bb8 (3000) on HTTP/1.1 and a body ended by
                // the close on HTTP/1.0.
                writer.write(std::string(3000, 'x'));
            } else if (request.path == "/throw") {
                // Something is written before the throw on purpose: the fault test expects the
                // client to receive nothing at all, so this text must not reach it.
                writer.write("partial");
                throw std::runtime_error("test fault");
            } else if (request.path == "/peer") {
                writer.write(request.remoteAddress);
            } else if (request.path == "/empty") {
                // writes nothing
            } else {
                writer.write("root " + request.path);
            }
        });

        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays 0 from the zero initialisation, so the kernel picks a free one at bind.
        // getsockname then overwrites the structure with the real address, which is where port_ is
        // taken from; reading it any earlier would give 0.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(listener.get(), 128);
        port_ = ntohs(address.sin_port);
        // The duplicate must be taken before the listener is moved into the thread. Both
        // descriptors refer to the same socket, so shutting this one down also wakes the accept
        // made on the other.
        control_.reset(::fcntl(listener.get(), F_DUPFD_CLOEXEC, 0));
        // Started last, when the routes, the port and the duplicate are all in place, because
        // serve() may use routes_ at once. The lambda is mutable so that the captured descriptor
        // can be moved on into serve(), which takes it over.
        thread_ = std::thread([this, fd = std::move(listener)]() mutable { serve(std::move(fd), routes_); });
    }

    RouteTable routes_;
    UniqueFd control_;  // the same listening socket, kept to shut it down
    std::thread thread_;
    int port_ = 0;
    std::string logPath_;
};

int port() { return InProcessServer::instance().port(); }

// Reads until the connection ends, so the request must be one the server closes after: it says
// "Connection: close", uses HTTP/1.0 without keep-alive, or is refused. A persistent request would
// leave the read waiting.
std::string roundTrip(std::string_view request) {
    e2e::Client client(port());
    client.send(request);
    return client.readAll();
}

// Date is the only header whose value changes; blank it out for exact comparisons.
std::string withoutDate(std::string text) {
    // Only the value is replaced: the six characters of "Date: " stay and the line end stays, so a
    // full date line becomes "Date: *". Since the label remains in the text, the next search
    // starts one character further on, or it would find the same place for ever.
    for (std::size_t at = text.find("Date: "); at != std::string::npos; at = text.find("Date: ", at + 1)) {
        std::size_t end = text.find("\r\n", at);
        text.replace(at + 6, end - at - 6, "*");
    }
    return text;
}

struct ExactCase {
    // Becomes part of the GoogleTest test name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    std::string request;
    std::string response;
};

// A failing row names itself and shows what it sent.
void PrintTo(const ExactCase& c, std::ostream* out) {
    *out << c.name << ": " << ::testing::PrintToString(c.request);
}

class ExactAnswer : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactAnswer, MatchesByteForByte) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(withoutDate(roundTrip(c.request)), c.response);
}

// Starts with the line end that closes the status line and finishes with the blank line, so a
// fixed answer is status text, this, then body. It holds neither Date nor Content-Length: the body
// ends where the connection closes.
const std::string kErrorHeaders = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";

// The reason appears twice, in the status line and again as the body, so "too many Host headers"
// gives "400 Bad Request: too many Host headers" in both places.
std::string fixed400(const std::string& text) {
    return "HTTP/1.1 400 Bad Request: " + text + kErrorHeaders + "400 Bad Request: " + text;
}

// The order of headers is part of each expectation. Lengths are written out by hand and must
// follow any change of text: "root /x" is 7 bytes, "root /one" is 9, and the redirect's anchor
// with its full stop and two line feeds is 41. HEAD rows carry the header lines but no length and
// no body, and a POST redirect has neither type nor anchor.
INSTANTIATE_TEST_SUITE_P(
    Connection, ExactAnswer,
    ::testing::Values(
        ExactCase{"greeting_style_small_body",
                  "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nDate: *\r\n"
                  "Content-Length: 7\r\n\r\nroot /x"},
        ExactCase{"empty_handler", "GET /empty HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nConnection: close\r\nDate: *\r\nContent-Length: 0\r\n\r\n"},
        ExactCase{"head_of_empty_handler_has_no_length", "HEAD /empty HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nConnection: close\r\nDate: *\r\n\r\n"},
        ExactCase{"chunked_for_11", "GET /big HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                  "Transfer-Encoding: chunked\r\nDate: *\r\n\r\nbb8\r\n" + std::string(3000, 'x') + "\r\n0\r\n\r\n"},
        ExactCase{"close_delimited_for_10", "GET /big HTTP/1.0\r\n\r\n",
                  "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: *\r\n\r\n" +
                      std::string(3000, 'x')},
        ExactCase{"slash_redirect_get", "GET /data HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /data/\r\n"
                  "Connection: close\r\nDate: *\r\nContent-Length: 41\r\n\r\n"
                  "<a href=\"/data/\">Moved Permanently</a>.\n\n"},
        ExactCase{"slash_redirect_post_has_no_type", "POST /docs HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 301 Moved Permanently\r\nLocation: /docs/\r\nConnection: close\r\nDate: *\r\n"
                  "Content-Length: 0\r\n\r\n"},
        ExactCase{"slash_redirect_head", "HEAD /api HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html; charset=utf-8\r\nLocation: /api/\r\n"
                  "Connection: close\r\nDate: *\r\n\r\n"},
        ExactCase{"star_get", "GET * HTTP/1.1\r\nHost: a\r\n\r\n",
                  "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: *\r\nContent-Length: 0\r\n\r\n"},
        ExactCase{"star_options", "OPTIONS * HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\nDate: *\r\n\r\n"},
        ExactCase{"http2_preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
                  "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: *\r\nContent-Length: 0\r\n\r\n"},
        ExactCase{"connect_authority", "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
                  "Connection: close\r\nDate: *\r\nContent-Length: 19\r\n\r\n404 page not found\n"},
        ExactCase{"expectation_failed", "GET /x HTTP/1.1\r\nHost: a\r\nExpect: something\r\n\r\n",
                  "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nDate: *\r\nContent-Length: 0\r\n\r\n"},
        ExactCase{"missing_host", "GET / HTTP/1.1\r\n\r\n", fixed400("missing required Host header")},
        ExactCase{"two_hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", fixed400("too many Host headers")},
        ExactCase{"malformed_host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", fixed400("malformed Host header")},
        ExactCase{"invalid_name", "GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n", fixed400("invalid header name")},
        ExactCase{"invalid_value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n", fixed400("invalid header value")},
        ExactCase{"unsupported_version", "GET / HTTP/3.0\r\nHost: a\r\n\r\n", fixed400("unsupported protocol version")},
        ExactCase{"malformed_request_line", "GARBAGE\r\n\r\n",
                  "HTTP/1.1 400 Bad Request" + kErrorHeaders + "400 Bad Request"},
        ExactCase{"conflicting_lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                  "HTTP/1.1 400 Bad Request" + kErrorHeaders + "400 Bad Request"},
        // A Transfer-Encoding before 1.1 frames nothing here, but a proxy may have framed by it:
        // the request is answered and the connection closed, so "0\r\n\r\n" or a request after
        // it is never read as a next request.
        ExactCase{"http10_transfer_encoding_answers_then_closes",
                  "POST /one HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                  "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nDate: *\r\n"
                  "Content-Length: 9\r\n\r\nroot /one"},
        ExactCase{"http10_transfer_encoding_and_length",
                  "POST /one HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n"
                  "\r\n0\r\n\r\nGET /smuggled HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
                  "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nDate: *\r\n"
                  "Content-Length: 9\r\n\r\nroot /one"},
        ExactCase{"gzip_then_chunked",
                  "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
                  "HTTP/1.1 501 Not Implemented" + kErrorHeaders + "Unsupported transfer encoding"}),
    [](const ::testing::TestParamInfo<ExactCase>& param) { return std::string(param.param.name); });

// Both clients end their sending side and keep reading. The first has sent a head without its
// closing blank line, which is a broken request and gets a 400; the second has sent no byte, so
// there is no request to answer and the connection just ends.
TEST(Connection, CutOffHeadIsRefusedAndSilenceGetsNoAnswer) {
    e2e::Client cut(port());
    cut.send("GET / HTTP/1.1\r\nHost: a\r\n");
    cut.shutdownSend();
    EXPECT_EQ(cut.readAll(), "HTTP/1.1 400 Bad Request" + kErrorHeaders + "400 Bad Request");

    e2e::Client silent(port());
    silent.shutdownSend();
    EXPECT_EQ(silent.readAll(), "");
}

struct RedirectCase {
    std::string target;
    std::string location;  // empty: no redirect, expect the named route's body
    // Compared only when location is empty; redirect rows leave it blank.
    std::string body;
};

TEST(Dispatch, RoutesAndCanonicalRedirects) {
    // A query is carried over as it was written, "?q=%41" included. A bare "?" is dropped when
    // only the slash is added ("/data?") but kept when the path is cleaned ("/a//b?").
    // "/x/../data" needs both steps and must get them in one redirect, straight to /data/.
    // Matching is done on the decoded path and is case-sensitive, so /api/%76iew is /api/view but
    // /DATA belongs to the root route.
    const RedirectCase cases[] = {
        {"/data?x=1", "/data/?x=1", ""},
        {"/data?", "/data/", ""},
        {"/data//a.json", "/data/a.json", ""},
        {"/data/../api/", "/api/", ""},
        {"/x/../data", "/data/", ""},
        {"/a//b?", "/a/b?", ""},
        {"/a/./b?q=%41", "/a/b?q=%41", ""},
        {"/api/view", "", "view /api/view"},
        {"/api/%76iew", "", "view /api/view"},
        {"/api/view/", "", "api /api/view/"},
        {"/api/viewer", "", "api /api/viewer"},
        {"/template/x", "", "template /template/x"},
        {"/Data/", "", "root /Data/"},
        {"/DATA", "", "root /DATA"},
        {"/data/x/", "", "data /data/x/"},
        {"/a%20b", "", "root /a b"},
        {"/%E2%82%AC/../%E2%82%AC", "/%E2%82%AC", ""},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = e2e::get(port(), c.target);
        ASSERT_TRUE(response);
        if (c.location.empty()) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->body, c.body);
        } else {
            EXPECT_EQ(response->status, 301);
            // The placeholder cannot equal an expected location, so an absent header fails the
            // comparison and shows up as such in the message.
            EXPECT_EQ(response->header("Location").value_or("<none>"), c.location);
        }
    }
}

TEST(Dispatch, AbsoluteFormKeepsSchemeAndHostInRedirect) {
    auto response = e2e::get(port(), "http://example.com/a//b?x");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 301);
    EXPECT_EQ(response->header("Location").value_or(""), "http://example.com/a/b?x");
}

TEST(Dispatch, ConnectPathIsNotCleaned) {
    // The same target sent with GET would be redirected to /x. For CONNECT the path is matched as
    // it came, so its /data/ prefix picks the "data" route and the dots reach the handler.
    auto response = e2e::exchange(port(), "CONNECT /data/../x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "data /data/../x");
}

TEST(Persistence, PipelinedRequestsAreAnsweredInOrder) {
    e2e::Client client(port());
    client.send("GET /one HTTP/1.1\r\nHost: a\r\n\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n");
    auto first = client.read();
    auto second = client.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "root /one");
    EXPECT_EQ(second->body, "root /two");
    // HTTP/1.1 connections persist by default, so the answer has no need to say so. The short wait
    // then shows that the server really left the connection open after the last answer.
    EXPECT_FALSE(first->header("Connection"));
    EXPECT_FALSE(client.closedByPeer(std::chrono::milliseconds(200)));
}

TEST(Persistence, ConnectionCloseEndsAfterTheFirstResponse) {
    e2e::Client client(port());
    // The second request travels in the same bytes as the first, so the server may already hold it
    // when it decides to close; the connection must end all the same.
    client.send("GET /one HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n");
    auto first = client.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header("Connection").value_or(""), "close");
    EXPECT_TRUE(client.closedByPeer());
}

TEST(Persistence, Http10KeepAliveNeedsTheTokenAndAKnownLength) {
    {
        e2e::Client client(port());
        client.send("GET /one HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        auto response = client.read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->header("Connection").value_or(""), "keep-alive");
        EXPECT_FALSE(client.closedByPeer(std::chrono::milliseconds(200)));
        // Sent on the same connection after the wait, which proves it is usable and not merely
        // still open.
        client.send("GET /two HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        auto second = client.read();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->body, "root /two");
    }
    {
        e2e::Client client(port());
        client.send("GET /one HTTP/1.0\r\n\r\n");
        auto response = client.read();
        ASSERT_TRUE(response);
        EXPECT_FALSE(response->header("Connection"));
        EXPECT_TRUE(client.closedByPeer());
    }
    {
        // An open length cannot be kept alive on 1.0.
        e2e::Client client(port());
        client.send("GET /big HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        std::string all = client.readAll();
        EXPECT_EQ(all.find("Connection:"), std::string::npos);
        // Total size less the offset of the blank line less its 4 bytes leaves the body. It must
        // be exactly the 3000 bytes of /big, with no chunk framing, which HTTP/1.0 does not know.
        EXPECT_EQ(all.size() - all.find("\r\n\r\n") - 4, 3000u);
    }
}

// Every Connection line counts, as if the lines were one comma-separated list.
TEST(Persistence, TokensOfRepeatedConnectionLinesAllCount) {
    struct Case {
        const char* name;
        // Everything after the target, from the version to the last header, without a final line
        // end: the request built below puts "GET /one " before it and adds the line end and the
        // blank line.
        std::string head;
        bool staysOpen;
        std::string connectionHeader;  // of the answer, "" for none
    };
    // "close" wins wherever it stands and in whatever letter case. When HTTP/1.0 closes, the
    // expected header is empty, since closing is that version's default and the answer need not
    // announce it.
    const std::vector<Case> cases = {
        {"1.1 close on the second line", "HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\nConnection: close", false, "close"},
        {"1.1 close on the first line", "HTTP/1.1\r\nHost: a\r\nConnection: close\r\nConnection: keep-alive", false, "close"},
        {"1.1 close among other tokens", "HTTP/1.1\r\nHost: a\r\nConnection: x\r\nConnection: y, Close", false, "close"},
        {"1.1 no close anywhere", "HTTP/1.1\r\nHost: a\r\nConnection: x\r\nConnection: keep-alive", true, ""},
        {"1.0 keep-alive on the second line", "HTTP/1.0\r\nConnection: x\r\nConnection: keep-alive", true, "keep-alive"},
        {"1.0 keep-alive then close", "HTTP/1.0\r\nConnection: keep-alive\r\nConnection: close", false, ""},
        {"1.0 close then keep-alive", "HTTP/1.0\r\nConnection: close\r\nConnection: keep-alive", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Client client(port());
        client.send("GET /one " + c.head + "\r\n\r\n");
        auto response = client.read();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->header("Connection").value_or(""), c.connectionHeader);
        // A close is waited for up to the harness's bound; staying open is seen over a short wait,
        // which a slow server cannot fail.
        if (c.staysOpen) {
            EXPECT_FALSE(client.closedByPeer(std::chrono::milliseconds(300)));
        } else {
            EXPECT_TRUE(client.closedByPeer());
        }
    }
}

TEST(RequestBody, SmallUnreadBodyIsDroppedLargeOneCloses) {
    {
        e2e::Client client(port());
        // The handler never reads its body, so the server has to deal with what is left. 102400
        // bytes must be read and dropped so that the request right behind them is found; the
        // 307200 bytes of the second block are too many for that, and the answer announces a close
        // instead.
        std::string body(100 * 1024, 'b');
        client.send("POST /one HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body + "GET /two HTTP/1.1\r\nHost: a\r\n\r\n");
        auto first = client.read();
        auto second = client.read();
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(first->header("Connection"));
        EXPECT_EQ(second->body, "root /two");
    }
    {
        e2e::Client client(port());
        std::string body(300 * 1024, 'b');
        client.send("POST /one HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        client.send(body);
        auto first = client.read();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->header("Connection").value_or(""), "close");
        EXPECT_TRUE(client.closedByPeer());
    }
}

TEST(RequestBody, ChunkedBodyIsDroppedAndTheNextRequestRead) {
    e2e::Client client(port());
    // The body is one chunk of 5 bytes and the zero chunk with its blank line. The server has to
    // follow the chunk framing to the end to find where GET /two begins.
    client.send("POST /one HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5\r\nhello\r\n0\r\n\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n");
    auto first = client.read();
    auto second = client.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->body, "root /two");
}

TEST(RequestBody, StrayLineEndAfterAPostBodyIsForgiven) {
    e2e::Client client(port());
    // Content-Length covers only "ab". The extra line end after it belongs to no message and must
    // be skipped, not read as an empty request line.
    client.send("POST /one HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\nab\r\nGET /two HTTP/1.1\r\nHost: a\r\n\r\n");
    auto first = client.read();
    auto second = client.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->body, "root /two");
}

TEST(RequestBody, NoSecondRequestIsReadOutOfABody) {
    // The body looks like a request; it must be dropped as body bytes, never answered.
    e2e::Client client(port());
    // These 35 bytes are a complete request. The root handler echoes the path, so the word would
    // turn up in the reply if they were ever served as one.
    std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
    client.send("POST /one HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
                smuggled + "GET /two HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    std::string all = client.readAll();
    EXPECT_EQ(all.find("smuggled"), std::string::npos);
    EXPECT_NE(all.find("root /two"), std::string::npos);

    // Length and chunked together: chunked wins and the connection closes after the answer.
    e2e::Client both(port());
    // By Content-Length the body would stop after 4 bytes, one short of the 5 that make up the
    // zero chunk and its blank line. The request behind it is complete too, yet must get no
    // answer, because the connection closes first.
    both.send("POST /one HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
              "0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n");
    std::string reply = both.readAll();
    EXPECT_EQ(reply.find("smuggled"), std::string::npos);
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
}

TEST(RequestBody, ExpectContinueIsAnsweredWithoutInterimAndCloses) {
    e2e::Client client(port());
    // The ten announced bytes are never sent. The first answer read must already be the final 200,
    // with no 100 before it. The server cannot know whether the client will still send the body,
    // so the connection cannot carry another request.
    client.send("POST /one HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
    auto response = client.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Connection").value_or(""), "close");
    EXPECT_TRUE(client.closedByPeer());
}

TEST(Limits, OversizedHeadGets431) {
    e2e::Client client(port());
    // Each filler line is 1010 bytes, so the loop ends after 1044 of them with a head of 1054465
    // bytes. The blank line that would end the head is never sent: the refusal has to come from
    // the size alone.
    std::string head = "GET / HTTP/1.1\r\nHost: a\r\n";
    std::string filler = "X-Fill: " + std::string(1000, 'f') + "\r\n";
    while (head.size() < 1048576 + 5000) head += filler;
    client.send(head);
    std::string all = client.readAll();
    EXPECT_EQ(all, "HTTP/1.1 431 Request Header Fields Too Large" + kErrorHeaders + "431 Request Header Fields Too Large");
}

TEST(Connection, TheHandlerSeesTheClientsAddress) {
    e2e::Client client(port());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(client.fd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
    // The client's own end of the connection, as the kernel chose it, is what the server must see
    // as its peer. The port differs on each run, so it is asked for rather than written down.
    const std::string expected = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    // Every request of the connection, not only the first.
    client.send("GET /peer HTTP/1.1\r\nHost: a\r\n\r\nGET /peer HTTP/1.1\r\nHost: a\r\n\r\n");
    for (int n = 0; n < 2; ++n) {
        auto response = client.read();
        ASSERT_TRUE(response) << n;
        EXPECT_EQ(response->body, expected);
    }
}

TEST(Faults, HandlerFaultClosesOnlyItsConnection) {
    // Opened before the fault, so that the test shows a connection already standing survives it,
    // not just that new ones are accepted.
    e2e::Client other(port());
    e2e::Client faulty(port());
    faulty.send("GET /throw HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(faulty.readAll(), "");
    other.send("GET /fine HTTP/1.1\r\nHost: a\r\n\r\n");
    auto response = other.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "root /fine");
    // Read without any waiting, so the server must have written its line by the time the other
    // connection has its answer.
    std::string log = InProcessServer::instance().log();
    std::size_t at = log.find("http: panic serving 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(": test fault\n", at), std::string::npos);
    // Exactly one fault may be in the log, which is shared by the whole program, so no other test
    // may ask for /throw.
    EXPECT_EQ(log.find("http: panic serving", at + 1), std::string::npos);
}

}  // namespace

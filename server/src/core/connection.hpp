#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/body_source.hpp"
#include "core/route_table.hpp"

namespace defview {

struct ServingContext;
struct Workspace;

// What a connection needs from the thread's event loop: a call of onDeadline() after `wait`, for
// its lingering close. The loop frees a closed connection only once that call is past.
class ConnectionHost {
public:
    virtual void callAfter(class Connection& connection, std::chrono::milliseconds wait) = 0;
    // The socket took less than was sent: report when it takes more. False when that failed.
    virtual bool watchWritable(Connection& connection) = 0;

protected:
    ~ConnectionHost() = default;
};

// One accepted connection as a small state machine: it reads one request after another, hands
// each to the dispatcher and sends its answer, until the client closes, an answer asks for the
// close, or a request is malformed. It never blocks: each step runs as far as the socket allows
// and the loop calls advance() again when the socket is ready (registered once, edge-triggered).
// While it waits for a request it holds no buffer.
class Connection {
public:
    Connection(int fd, const RouteTable& routes, ConnectionHost& host, ServingContext& context);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    // The socket reported readiness.
    void onEvents(std::uint32_t events);
    // Takes the bytes waiting for a connection between requests, without answering yet: in one
    // pass the loop first reads every ready connection, then answers them all.
    void readAhead();
    // Runs every step the socket allows now.
    void advance();
    // Its lingering close ran out.
    void onDeadline();
    bool closed() const { return state_ == State::closed; }

    // For the event loop's own bookkeeping: its list of connections, which owns them.
    Connection* previous = nullptr;
    Connection* next = nullptr;
    bool inPass = false;
    bool awaitsDeadline = false;

private:
    enum class State : std::uint8_t { stray, head, drain, write, linger, closed };
    enum class Then : std::uint8_t { nextRequest, linger, lingerNow };
    enum class Read : std::uint8_t { bytes, wouldBlock, eof, failed };

    Read readInto(char* data, std::size_t size, std::size_t& got);
    bool stepStray();
    bool stepHead();
    bool stepDrain();
    bool stepWrite();
    void stepLinger();
    void onHead();
    void serveRequest();
    void startWrite(Then then);
    void afterWrite();
    void startLinger(std::chrono::milliseconds wait);
    bool clientMayStillSend();
    void closeNow();
    void takeWorkspace();
    void releaseWorkspace();
    bool sendOut(int flags);
    bool waitWritable();

    int fd_;
    const RouteTable& routes_;
    ConnectionHost& host_;
    ServingContext& context_;  // the serving thread's, handed to each request
    std::unique_ptr<Workspace> ws_;  // only while a request is on its way or being answered
    std::unique_ptr<BodySource> body_;
    std::int64_t bodySent_ = 0;
    std::int64_t contentLength_ = -1;
    std::size_t outSent_ = 0;
    std::uint64_t readStamp_ = 0;  // of the last read, which holds the current request's last bytes
    State state_ = State::head;
    Then then_ = Then::nextRequest;
    bool canRead_ = true;  // no read has seen EAGAIN since the last readiness
    bool canWrite_ = true;
    bool watchingWritable_ = false;
    bool peerDone_ = false;  // the socket reported the peer's end of stream or an error
    bool drained_ = false;  // the last read took every byte the socket held
    bool afterPost_ = false;
    bool keepOpen_ = true;
    bool closeAfter_ = false;
    bool writeFailed_ = false;
    bool hadBody_ = false;  // the answer has a streamed body of contentLength_ bytes
    bool headStarted_ = false;
    bool eof_ = false;
};

}  // namespace defview

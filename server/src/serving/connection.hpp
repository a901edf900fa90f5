#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/body_source.hpp"
#include "http/request_head.hpp"
#include "routing/route_table.hpp"
#include "serving/close_policy.hpp"
#include "serving/idle_list.hpp"

namespace defview {

struct ServingThread;
struct Workspace;

// What a connection needs from the thread's event loop: a call of onDeadline() after `wait`, for
// its lingering close, and word when the socket has room again.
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
// Idle (waiting for a request with no byte of it read) it holds no buffer and stands in the
// thread's idle list. Its parts: the workspace of the current request (with the body being
// dropped and the outgoing answer) and the close policy.
class Connection {
public:
    // `slot`: where the thread's ConnectionTable keeps it; `peer`: the client's address as text.
    Connection(int fd, std::size_t slot, std::string peer, const RouteTable& routes, ConnectionHost& host,
               ServingThread& thread);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return fd_; }
    std::size_t slot() const { return slot_; }
    // The socket reported readiness.
    void onEvents(std::uint32_t events);
    // Takes the bytes waiting for a connection between requests, without answering yet: in one
    // pass the loop first reads every ready connection, then answers them all.
    void readAhead();
    // Runs every step the socket allows now.
    void advance();
    // The wait asked for with callAfter() is over.
    void onDeadline();
    bool closed() const { return state_ == State::closed; }
    // Closes at once: the loop cannot watch it.
    void close() { closeNow(); }
    // Closed, and no call of onDeadline() is still due: the loop may free it.
    bool mayBeFreed() const { return closed() && !deadlineDue_; }
    // Closes it if it is idle and no byte of a request waits on the socket either: a client must
    // expect a server to close a connection that is idle. True when it closed.
    bool closeIfIdle();
    // Its place among the thread's idle connections (ServingThread::idle), where it stands
    // exactly while it is idle.
    IdleLink<Connection>& idleLink() { return idleLink_; }
    const IdleLink<Connection>& idleLink() const { return idleLink_; }

private:
    enum class State : std::uint8_t {
        idle,    // waiting for a request, no byte of it read: no workspace, in the idle list
        stray,   // dropping the line ends an old client sends after a POST body
        head,    // reading a request head
        drain,   // dropping what is left of a request body
        write,   // sending an answer
        linger,  // the answer sent, dropping input for a while before the close
        closed,
    };
    enum class Read : std::uint8_t { bytes, wouldBlock, eof, failed };

    Read readInto(char* data, std::size_t size, std::size_t& got);
    bool stepIdle();
    bool stepStray();
    bool stepHead();
    bool stepDrain();
    bool stepWrite();
    void stepLinger();
    void onHead();
    void refuseHead();
    void refuseWithFixedAnswer(HeadError error);
    void serveRequest();
    bool answerFromMemo(std::string_view head);
    void startWrite(std::unique_ptr<BodySource> body, std::int64_t length);
    void afterWrite();
    void keepNextRequest();
    void startLinger(std::chrono::milliseconds wait);
    bool clientMayStillSend();
    // Unread bytes in the socket, looked at without taking them.
    bool bytesWaiting() const;
    void closeNow();
    // Idle with nothing to read: the workspace goes back, the connection joins the idle list.
    void enterIdle();
    // Bytes came: out of the idle list, with a workspace for the request's head.
    void leaveIdle();
    void releaseWorkspace();
    bool watchWritable();

    int fd_;
    const std::size_t slot_;
    const std::string peer_;  // each request's remoteAddress, and the panic line's
    const RouteTable& routes_;
    ConnectionHost& host_;
    ServingThread& thread_;  // what the serving thread keeps; its context is handed to each request
    std::unique_ptr<Workspace> ws_;  // from leaving idle until the answer is sent
    ClosePolicy policy_;
    std::uint64_t readStamp_ = 0;  // of the last read, which holds the current request's last bytes
    State state_ = State::idle;
    // What the socket showed: a read or send may still give something until it reports EAGAIN.
    bool canRead_ = true;
    bool canWrite_ = true;
    bool watchingWritable_ = false;
    bool peerDone_ = false;  // the socket reported the peer's end of stream or an error
    bool drained_ = false;   // the last read took every byte the socket held
    bool eof_ = false;       // a read returned the end of the stream
    bool headStarted_ = false;  // the parser has seen bytes of the current head
    bool deadlineDue_ = false;  // callAfter() was asked and onDeadline() has not come yet
    IdleLink<Connection> idleLink_;
};

}  // namespace defview

#pragma once

#include <cstdint>

namespace defview {

// What a connection does once an answer went out.
enum class AfterAnswer : std::uint8_t {
    nextRequest,     // read the next request
    closeWhenQuiet,  // close; first linger if the client may still be sending
    linger,          // stop sending, drop what still comes for a while, then close
    lingerNow,       // the same without the wait
};

// Whether a connection stays open after the answer to a request, decided in one place from what
// the request and its answer showed.
class ClosePolicy {
public:
    // A new request: nothing asks for the close yet.
    void beginRequest() { *this = ClosePolicy(); }
    // Its head was refused (malformed, or an expectation not met): the answer is the last.
    void refusedHead() { ending_ = Ending::refusal; }
    // Its handler failed: what it handed on goes out, then the connection ends without a wait.
    void handlerFailed() { ending_ = Ending::fault; }
    // Where the next request starts is not known (a body left unread, or framing in doubt): the
    // answer says Connection: close, and the client may well still be sending.
    void nextRequestUnknown() { nextRequestUnknown_ = true; }
    bool closeAsked() const { return nextRequestUnknown_; }
    // The answer is the last one (the writer's decision: Connection: close, a close-delimited body).
    void answerIsLast() { answerIsLast_ = true; }

    // Known before the answer goes out: no request follows it on this connection, whatever the
    // sending gives (then afterAnswer() never says nextRequest).
    bool answerEndsConnection() const { return ending_ != Ending::answer || answerIsLast_ || nextRequestUnknown_; }

    // `wentOutWhole`: no send failed and a streamed body gave every announced byte; a body cut
    // short leaves the client waiting for bytes that never come.
    AfterAnswer afterAnswer(bool wentOutWhole) const;

private:
    enum class Ending : std::uint8_t { answer, refusal, fault };

    Ending ending_ = Ending::answer;
    bool nextRequestUnknown_ = false;
    bool answerIsLast_ = false;
};

}  // namespace defview

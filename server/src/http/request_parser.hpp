#pragma once

#include <cstddef>
#include <string_view>

#include "http/head_answers.hpp"
#include "http/request.hpp"
#include "http/request_head.hpp"

namespace defview {

// What reading the bytes of one request head gave.
struct HeadParse {
    ParseState state = ParseState::needMore;
    HeadError error = HeadError::none;  // for error: why the head is refused
    ParsedHead head;                    // for complete: head.headSize is how many bytes it took
    std::size_t checked = 0;            // for needMore: the whole lines before this offset are well-formed

    std::string_view answer() const { return fixedAnswer(error); }  // what a refused head is answered
};

// Reads one request head from the start of `data`, without I/O and without memory of earlier
// calls. atEof: no more bytes will come. On complete, `request` is filled with views into data
// (header names canonicalised in place in data); request.remoteAddress is left alone. On needMore
// or error what `request` holds means nothing. The lines are read in order and a bad one decides
// at once, so a bad request line is refused before megabytes of headers arrive.
HeadParse parseRequestHead(char* data, std::size_t size, bool atEof, Request& request);

// The head of a request arriving in pieces, read with parseRequestHead. The lines that arrive are
// looked at once for their shape; parseRequestHead reads the head only when a line decides (the
// empty line, a bad line), the limit is reached or the input ends, so each byte is looked at a
// bounded number of times however the head is cut.
class RequestHeadParser {
public:
    // `data,size` is everything buffered for this head so far, starting at the request line; the
    // pointer may differ between calls (the buffer can grow) but earlier bytes are unchanged.
    ParseState feed(char* data, std::size_t size, bool atEof, Request& request, ParsedHead& head);
    HeadError error() const { return error_; }
    void reset();  // ready for the next request

private:
    bool newLinesDecide(const char* data, std::size_t size, Request& request);

    std::size_t checked_ = 0;   // the whole lines before this offset are well-formed, none is empty
    std::size_t scanned_ = 0;   // no line end in [checked_, scanned_)
    HeadError error_ = HeadError::none;
};

}  // namespace defview

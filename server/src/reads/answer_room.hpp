#pragma once

#include <cstddef>
#include <string>

#include "http/headers.hpp"
#include "http/request.hpp"

namespace defview {

// Room for an answer that a handler builds as a value before it writes it (a file route's reply):
// a header set and a body text. A serving thread keeps one and lends it to each such answer, so
// that an answer built for every request allocates nothing once its texts have fit once. Lent
// room that never comes back (an answer dropped unwritten) costs the next answer its allocations,
// nothing more.
struct AnswerRoom {
    HeaderMap headers;
    std::string text;
    bool lent = false;
};

// The serving thread's room, emptied, or new room outside a serving thread.
AnswerRoom takeAnswerRoom(const Request& request);
// Gives the room back once its answer is written: the header set and the text (either grown
// large by a big answer is let go of).
void giveBackAnswerRoom(const Request& request, HeaderMap&& headers, std::string&& text);

}  // namespace defview

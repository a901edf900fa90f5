#include "reads/answer_room.hpp"

#include <utility>

#include "http/connection_limits.hpp"
#include "reads/serving_context.hpp"

namespace defview {

namespace {

// A listing of many entries makes a large body text: its room is not worth keeping.
constexpr std::size_t kMaxKeptTextCapacity = 4096;

}  // namespace

AnswerRoom takeAnswerRoom(const Request& request) {
    AnswerRoom room;
    if (request.serving == nullptr) return room;
    AnswerRoom& kept = request.serving->answerRoom;
    if (kept.lent) return room;
    kept.lent = true;
    room.headers = std::move(kept.headers);
    room.headers.clear();
    room.text = std::move(kept.text);
    room.text.clear();
    return room;
}

void giveBackAnswerRoom(const Request& request, HeaderMap&& headers, std::string&& text) {
    if (request.serving == nullptr) return;
    AnswerRoom& kept = request.serving->answerRoom;
    // Room that was not lent (an answer built without it) would only replace what is kept.
    if (!kept.lent) return;
    kept.lent = false;
    // A redirect to a long name leaves a long Location behind: such a set is not kept either.
    if (headers.roomBytes() <= kMaxKeptHeaderSetBytes) kept.headers = std::move(headers);
    if (text.capacity() <= kMaxKeptTextCapacity) kept.text = std::move(text);
}

}  // namespace defview

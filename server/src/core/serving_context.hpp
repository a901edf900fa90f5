#pragma once

#include <cstdint>
#include <string>

#include "base/shared_fd.hpp"
#include "base/text.hpp"
#include "core/answer_memo.hpp"
#include "core/answer_room.hpp"
#include "core/connection_limits.hpp"
#include "core/http_date.hpp"
#include "core/idle_list.hpp"
#include "core/pass_cache.hpp"
#include "core/workspace_pool.hpp"

namespace defview {

class Connection;

// Room for the path a handler builds to open a file, for a step of building it, and for the
// cleaned name of the request it is built from: kept, so that a path made for every request
// allocates nothing once it has fit once.
struct PathRoom {
    std::string path;
    std::string scratch;
    std::string name;

    // Room grown by a long name is let go of rather than kept for the next requests.
    void letGoOfLargeRoom() {
        for (std::string* text : {&path, &scratch, &name}) letGoOfRoomOver(*text, kMaxKeptTextBytes);
    }
};

// What one serving thread keeps for the requests it serves: owned by the thread's Worker, handed
// to each connection and, through the request, to the handlers and the file system they use.
// Nothing in it is shared with another thread.
struct ServingContext {
    // First, so that it goes last: the records of the opens the members below still hold go back
    // to it as they go.
    SharedFdPool openRecords;
    PassCache passCache;         // what the requests of one pass may share of their disk reads
    AnswerMemo answers;          // answers the requests of one pass may share
    WorkspacePool workspaces;    // the working memory of requests, kept between them
    IdleList<Connection> idle;   // connections waiting for a request, longest idle first
    AnswerRoom answerRoom;       // lent to the answer a handler builds before writing it
    PathRoom pathRoom;           // for the path a handler opens
    DateOfTheSecond date;        // the Date text of the answers, made once per second
    std::int64_t passBegan = 0;  // steady clock, nanoseconds: when the current pass began

    // The pass is over: what its requests read from disk and the answers kept on it go, and room that one of them grew
    // large is let go of.
    void endPass() {
        passCache.endPass();
        answers.endPass();
        pathRoom.letGoOfLargeRoom();
    }
};

}  // namespace defview

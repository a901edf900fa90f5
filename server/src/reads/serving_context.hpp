#pragma once

#include <cstdint>
#include <string>

#include "base/shared_fd.hpp"
#include "base/text.hpp"
#include "http/connection_limits.hpp"
#include "http/http_date.hpp"
#include "reads/answer_room.hpp"
#include "reads/pass_cache.hpp"

namespace defview {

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

// What one serving thread keeps for the requests it serves and their handlers reach through the
// request: the records of its opens, the pass cache, the room of a file reply and of the path it
// opens, the Date. Nothing in it is shared with another thread.
struct ServingContext {
    // First, so that it goes last: the records of the opens the members below still hold go back
    // to it as they go.
    SharedFdPool openRecords;
    PassCache passCache;         // what the requests of one pass may share of their disk reads
    AnswerRoom answerRoom;       // lent to the answer a handler builds before writing it
    PathRoom pathRoom;           // for the path a handler opens
    DateOfTheSecond date;        // the Date text of the answers, made once per second

    // The pass is over: what its requests read from disk goes, and room that one of them grew
    // large is let go of.
    void endPass() {
        passCache.endPass();
        pathRoom.letGoOfLargeRoom();
    }
};

}  // namespace defview

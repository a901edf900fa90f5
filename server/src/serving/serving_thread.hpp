#pragma once

#include <cstdint>

#include "http/http_date.hpp"
#include "reads/serving_context.hpp"
#include "serving/answer_memo.hpp"
#include "serving/idle_list.hpp"
#include "serving/workspace_pool.hpp"

namespace defview {

class Connection;

// What one serving thread keeps for its connections: owned by the thread's Worker and handed to
// each connection.
struct ServingThread {
    ServingContext context;      // handed to each request, for its handler
    AnswerMemo answers;          // answers the requests of one pass may share
    WorkspacePool workspaces;    // the working memory of requests, kept between them
    IdleList<Connection> idle;   // connections waiting for a request, longest idle first
    DateOfTheSecond date;        // the Date text of the answers, made once per second
    std::int64_t passBegan = 0;  // steady clock, nanoseconds: when the current pass began

    // The pass is over: what its requests read and the answers kept on it go.
    void endPass() {
        context.endPass();
        answers.endPass();
    }
};

}  // namespace defview

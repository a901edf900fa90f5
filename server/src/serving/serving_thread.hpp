#pragma once

#include <cstdint>

#include "reads/serving_context.hpp"
#include "serving/answer_memo.hpp"
#include "serving/idle_list.hpp"
#include "serving/workspace_pool.hpp"

namespace defview {

class Connection;

// What one serving thread keeps for its connections: owned by the thread's Worker and handed to
// each connection. The context comes first, so that it goes last: the records of the opens that
// the workspaces still hold go back to it as they go.
struct ServingThread {
    ServingContext context;      // handed to each request, for its handler
    AnswerMemo answers;          // answers the requests of one pass may share
    WorkspacePool workspaces;    // the working memory of requests, kept between them
    IdleList<Connection> idle;   // connections waiting for a request, longest idle first
    std::int64_t passBegan = 0;  // steady clock, nanoseconds: when the current pass began

    // The pass is over: what its requests read and the answers kept on it go.
    void endPass() {
        context.endPass();
        answers.endPass();
    }
};

}  // namespace defview

#pragma once

#include "reads/pass_cache.hpp"

namespace defview {

// What one serving thread keeps for the requests it serves that their handlers reach through the
// request: the pass cache, through the reads of reads/request_reads.hpp. Nothing in it is shared
// with another thread.
struct ServingContext {
    PassCache passCache;  // what the requests of one pass may share of their disk reads

    // The pass is over: what its requests read from disk goes.
    void endPass() { passCache.endPass(); }
};

}  // namespace defview

#pragma once

namespace defview {

// What one serving thread keeps for the requests it serves: owned by the thread's Worker, handed
// to each connection and, through the request, to the handlers and the file system they use.
// Nothing in it is shared with another thread.
struct ServingContext {
};

}  // namespace defview

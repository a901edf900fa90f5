// The pool of request workspaces (serving/workspace_pool.hpp), which needs the whole Workspace.

#include "serving/workspace.hpp"
#include "serving/workspace_pool.hpp"

#include <utility>

namespace defview {

WorkspacePool::WorkspacePool() = default;
WorkspacePool::~WorkspacePool() = default;

std::unique_ptr<Workspace> WorkspacePool::take() {
    if (kept_.empty()) return std::make_unique<Workspace>();
    // The workspace given back last goes out first.
    std::unique_ptr<Workspace> ws = std::move(kept_.back());
    kept_.pop_back();
    return ws;
}

void WorkspacePool::giveBack(std::unique_ptr<Workspace> ws) {
    // A null ws is ignored; when the pool is full, ws frees its workspace on return.
    if (!ws || kept_.size() >= kMaxPooledWorkspaces) return;
    ws->in.clear();
    ws->endRequest();
    // endRequest() has dropped an oversized field list; clear() keeps the capacity left for the
    // next request.
    ws->request.path.clear();
    ws->request.fields.clear();
    kept_.push_back(std::move(ws));
}

}  // namespace defview

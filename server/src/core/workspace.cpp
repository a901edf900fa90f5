// The per-thread pool of request workspaces.

#include "core/workspace.hpp"

#include <utility>
#include <vector>

namespace defview {

namespace {

// Workspaces kept per thread for the next requests; beyond these they are freed.
constexpr std::size_t kMaxPooledWorkspaces = 32;

thread_local std::vector<std::unique_ptr<Workspace>> workspacePool;

}  // namespace

std::unique_ptr<Workspace> takeWorkspaceFromPool() {
    if (workspacePool.empty()) return std::make_unique<Workspace>();
    std::unique_ptr<Workspace> ws = std::move(workspacePool.back());
    workspacePool.pop_back();
    return ws;
}

void giveWorkspaceBack(std::unique_ptr<Workspace> ws) {
    if (!ws || workspacePool.size() >= kMaxPooledWorkspaces) return;
    ws->in.clear();
    ws->in.shrinkTo(kInputBufferSize);
    ws->carry.clear();
    ws->out.clear();
    if (ws->out.capacity() > 16 * kOutputBufferSize) {
        std::string().swap(ws->out);
        ws->out.reserve(kOutputBufferSize);
    }
    ws->request.path.clear();
    ws->request.fields.clear();
    ws->fileFd = -1;
    workspacePool.push_back(std::move(ws));
}

}  // namespace defview

#pragma once

#include <memory>
#include <vector>

namespace defview {

struct Workspace;

// The request workspaces (serving/workspace.hpp) one serving thread keeps for its next requests.
class WorkspacePool {
public:
    WorkspacePool();
    ~WorkspacePool();
    WorkspacePool(const WorkspacePool&) = delete;
    WorkspacePool& operator=(const WorkspacePool&) = delete;

    // One from the pool, or a new one when the pool is empty.
    std::unique_ptr<Workspace> take();
    // Empties it and keeps it for the next request, or frees it when the pool is full.
    void giveBack(std::unique_ptr<Workspace> ws);

private:
    std::vector<std::unique_ptr<Workspace>> kept_;
};

}  // namespace defview

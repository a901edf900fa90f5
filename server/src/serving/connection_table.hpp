#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace defview {

class Connection;

// The connections of one serving thread, each owned here from its accept until the loop frees
// it. Each stands in a numbered slot, which it is told when it is made, so that freeing it
// takes no search; a freed slot is used again.
class ConnectionTable {
public:
    ConnectionTable() = default;
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable&) = delete;
    ConnectionTable& operator=(const ConnectionTable&) = delete;

    // The slot the next connection goes into.
    std::size_t nextSlot() const;
    // Takes it in, in the slot nextSlot() named.
    Connection& add(std::unique_ptr<Connection> connection);
    void free(Connection& connection);
    // How many it holds.
    std::size_t size() const { return slots_.size() - freeSlots_.size(); }
    // Frees every connection.
    void clear();

private:
    std::vector<std::unique_ptr<Connection>> slots_;
    std::vector<std::size_t> freeSlots_;
};

}  // namespace defview

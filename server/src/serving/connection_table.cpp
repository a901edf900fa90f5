/*
 * Keeps connections in a vector and the numbers of its emptied slots in a stack, so adding and
 * freeing take no search and the vector grows only when no slot is empty.
 */
#include "serving/connection_table.hpp"

#include <utility>

#include "serving/connection.hpp"

namespace defview {

ConnectionTable::~ConnectionTable() { clear(); }

// With three slots and slot 1 freed last this gives 1, with none freed 3.
std::size_t ConnectionTable::nextSlot() const { return freeSlots_.empty() ? slots_.size() : freeSlots_.back(); }

Connection& ConnectionTable::add(std::unique_ptr<Connection> connection) {
    Connection& added = *connection;
    if (freeSlots_.empty()) {
        slots_.push_back(std::move(connection));
    } else {
        slots_[freeSlots_.back()] = std::move(connection);
        freeSlots_.pop_back();
    }
    return added;
}

void ConnectionTable::free(Connection& connection) {
    const std::size_t slot = connection.slot();
    slots_[slot].reset();
    freeSlots_.push_back(slot);
}

void ConnectionTable::clear() {
    slots_.clear();
    freeSlots_.clear();
}

}  // namespace defview

#pragma once

#include <cstddef>
#include <cstdint>

namespace defview {

// An item's place in an IdleList: its neighbours, or nothing while it is not listed, and when it
// began to wait.
template <typename Item>
struct IdleLink {
    Item* previous = nullptr;
    Item* next = nullptr;
    std::int64_t since = 0;
};

// The items (a serving thread's connections) that wait with nothing to do, in the order they
// began to wait: the first has waited longest. Linked through the items' own `idleLink()`, so
// that waiting costs no allocation and leaving the list no search.
template <typename Item>
class IdleList {
public:
    // Waits from `since` (no earlier than the last one's): goes last, also when it was listed.
    void append(Item& item, std::int64_t since) {
        remove(item);
        item.idleLink().since = since;
        item.idleLink().previous = last_;
        if (last_ != nullptr) {
            last_->idleLink().next = &item;
        } else {
            first_ = &item;
        }
        last_ = &item;
        ++size_;
    }

    // Leaves the list; nothing happens when it is not listed.
    void remove(Item& item) {
        IdleLink<Item>& link = item.idleLink();
        if (!listed(item)) return;
        if (link.previous != nullptr) {
            link.previous->idleLink().next = link.next;
        } else {
            first_ = link.next;
        }
        if (link.next != nullptr) {
            link.next->idleLink().previous = link.previous;
        } else {
            last_ = link.previous;
        }
        link = IdleLink<Item>{};
        --size_;
    }

    bool listed(Item& item) const { return item.idleLink().previous != nullptr || first_ == &item; }
    Item* longestIdle() const { return first_; }
    // The one that began to wait after `item`, or null.
    static Item* after(Item& item) { return item.idleLink().next; }
    std::size_t size() const { return size_; }

private:
    Item* first_ = nullptr;
    Item* last_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace defview

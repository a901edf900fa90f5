#include "serving/idle_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace defview {
namespace {

struct Item {
    int id = 0;
    IdleLink<Item> link;
    IdleLink<Item>& idleLink() { return link; }
};

std::vector<int> order(const IdleList<Item>& list) {
    std::vector<int> ids;
    for (Item* item = list.longestIdle(); item != nullptr && ids.size() < 16; item = IdleList<Item>::after(*item)) {
        ids.push_back(item->id);
    }
    return ids;
}

// The longest idle comes first; leaving from anywhere keeps the rest in order, and waiting
// again starts over at the end.
TEST(IdleList, KeepsTheOrderOfWaitingThroughRemovalsAndReturns) {
    Item items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
    IdleList<Item> list;
    for (Item& item : items) list.append(item, item.id * 10);
    EXPECT_EQ(order(list), (std::vector<int>{1, 2, 3, 4}));

    list.remove(items[1]);  // the middle
    EXPECT_EQ(order(list), (std::vector<int>{1, 3, 4}));
    list.remove(items[0]);  // the first
    list.remove(items[3]);  // the last
    EXPECT_EQ(order(list), (std::vector<int>{3}));
    EXPECT_EQ(list.size(), 1u);

    list.remove(items[1]);  // not listed: nothing happens
    EXPECT_FALSE(list.listed(items[1]));
    EXPECT_EQ(list.size(), 1u);

    list.append(items[0], 50);
    list.append(items[3], 60);
    list.append(items[2], 70);  // listed already: moves to the end
    EXPECT_EQ(order(list), (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(list.longestIdle()->idleLink().since, 50);
    EXPECT_EQ(list.size(), 3u);

    for (Item& item : items) list.remove(item);
    EXPECT_EQ(list.longestIdle(), nullptr);
    EXPECT_EQ(list.size(), 0u);
}

}  // namespace
}  // namespace defview

#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace defview {

// How many connections each serving thread holds, as each last published it. A wake-up of the
// shared listening socket goes to one thread, mostly the same one while it sleeps between its
// passes: a thread that already holds more than its share takes one connection per wake-up
// instead of every one waiting, so that a burst of new connections (keep-alive clients that will
// stay) spreads over the threads that are awake for them.
class ThreadLoads {
public:
    // How many connections a thread may hold past the least loaded other thread and still take
    // every connection waiting. One: with a few busy connections (8 downloads on 2 threads) a
    // split of 6 to 2 left one thread idle while the other's queued.
    static constexpr std::size_t kSlack = 1;

    void setThreads(std::size_t threads);
    void publish(std::size_t thread, std::size_t held);
    // Whether `thread`, holding `held`, holds no more than any other thread plus kSlack.
    bool withinShare(std::size_t thread, std::size_t held) const;

private:
    struct alignas(64) Slot {
        std::atomic<std::size_t> held{0};
    };

    std::unique_ptr<Slot[]> slots_;
    std::size_t threads_ = 0;
};

}  // namespace defview

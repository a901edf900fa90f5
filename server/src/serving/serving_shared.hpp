#pragma once

#include <mutex>
#include <optional>

#include "base/system_failure.hpp"
#include "serving/idle_eviction.hpp"
#include "serving/thread_loads.hpp"

namespace defview {

// What the serving threads share: the listening socket, three eventfds (one that wakes them all
// to stop, one that wakes them all to go on with an eviction of idle connections, one that wakes
// a single sleeping thread to accept what a thread past its share left waiting), the eviction,
// how many connections each thread holds, and the failure that ended serving.
struct ServingShared {
    int listenFd = -1;
    int stopFd = -1;
    int evictFd = -1;
    int handOnFd = -1;
    IdleEviction eviction;
    ThreadLoads loads;
    std::mutex failureMutex;
    std::optional<SystemFailure> failure;

    // The first failure for good is kept; every thread is told to stop.
    void stopWith(SystemFailure failure);
};

// Adds one to the eventfd: the threads that watch it are woken as its flags say.
void wakeThrough(int eventFd);

}  // namespace defview

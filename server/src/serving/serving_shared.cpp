/*
 * Keeps the failure that ends serving and wakes threads through eventfds; the failure is stored
 * first, so that a woken thread finds it.
 */
#include "serving/serving_shared.hpp"

#include <unistd.h>

#include <cstdint>
#include <utility>

namespace defview {

void ServingShared::stopWith(SystemFailure stop) {
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::move(stop);
    }
    wakeThrough(stopFd);
}

void wakeThrough(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(eventFd, &one, sizeof one);
}

}  // namespace defview

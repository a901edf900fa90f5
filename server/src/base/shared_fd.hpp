#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"

namespace defview {

class SharedFdPool;

// What the holders of one open share: the descriptor and the path it was opened under, counted.
// Only SharedFd and SharedFdPool touch it.
struct SharedFdRecord {
    UniqueFd fd;
    std::string path;
    std::size_t holders = 0;
    SharedFdPool* pool = nullptr;  // takes the record back when its last holder goes; none: deleted
};

// One open descriptor and its path held by several owners (requests of one pass reading the same
// file, the body that streams it): the descriptor closes when the last copy goes. Copies share one
// record, so a copy copies no text. The count is not atomic: a record and its copies stay on the
// thread that made them, as everything a serving thread reads does.
class SharedFd {
public:
    SharedFd() = default;
    // A descriptor without a path, in a record of its own; none for an invalid descriptor.
    explicit SharedFd(UniqueFd fd);
    // A descriptor (or none, for a directory known without one) and its path, in a record taken
    // from `pool` when there is one.
    SharedFd(UniqueFd fd, std::string_view path, SharedFdPool* pool);
    // Copies and moves are inline: a reply moved from step to step moves its handle, mostly none.
    SharedFd(const SharedFd& other) : record_(other.record_) {
        if (record_ != nullptr) ++record_->holders;
    }
    SharedFd(SharedFd&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    SharedFd& operator=(const SharedFd& other) {
        if (other.record_ != nullptr) ++other.record_->holders;  // first: other may be this
        reset();
        record_ = other.record_;
        return *this;
    }
    SharedFd& operator=(SharedFd&& other) noexcept {
        if (this != &other) {
            reset();
            record_ = std::exchange(other.record_, nullptr);
        }
        return *this;
    }
    ~SharedFd() { reset(); }

    int get() const { return record_ != nullptr ? record_->fd.get() : -1; }
    bool valid() const { return get() >= 0; }
    explicit operator bool() const { return valid(); }
    // The path it was opened under; empty for none.
    const std::string& path() const;
    void reset() {
        if (record_ != nullptr && --record_->holders == 0) letGo(record_);
        record_ = nullptr;
    }

    // Copies hold the same descriptor.
    bool operator==(const SharedFd& other) const { return record_ == other.record_; }

private:
    // The last holder went: the descriptor closes, the record goes back to its pool or is deleted.
    static void letGo(SharedFdRecord* record);

    SharedFdRecord* record_ = nullptr;
};

// The records of one serving thread, recycled: once the thread has held as many opens at once as
// it ever does, an open takes a record (and its path's room) from here instead of the heap. A
// record still held when the pool goes (a body of a connection that outlives it) is left to its
// holders, which delete it when the last of them lets go.
class SharedFdPool {
public:
    SharedFdPool() = default;
    ~SharedFdPool();
    SharedFdPool(const SharedFdPool&) = delete;
    SharedFdPool& operator=(const SharedFdPool&) = delete;

    // Far more than a thread holds at once (the opens of a pass and the bodies being sent), few
    // enough that idle records cost little.
    static constexpr std::size_t kMaxRecords = 1024;

private:
    friend class SharedFd;
    // A free record, or a new one: the pool's while it has made fewer than kMaxRecords, else the
    // heap's alone.
    SharedFdRecord* take();
    // A record whose last holder went, its descriptor closed.
    void giveBack(SharedFdRecord* record);

    std::vector<std::unique_ptr<SharedFdRecord>> made_;  // every record of the pool, free or held
    std::vector<SharedFdRecord*> free_;
};

}  // namespace defview

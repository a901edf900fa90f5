/*
 * Keeps a descriptor and its path in a record with a holder count, and can recycle records through
 * a pool. When a record is let go, its descriptor closes at once, and the record returns to its
 * pool or is deleted.
 */
#include "base/shared_fd.hpp"

#include <memory>
#include <utility>

namespace defview {

SharedFd::SharedFd(UniqueFd fd) {
    // An empty descriptor gets no record; path() then answers with an empty string.
    if (!fd) return;
    record_ = new SharedFdRecord;
    record_->fd = std::move(fd);
    record_->holders = 1;
}

SharedFd::SharedFd(UniqueFd fd, std::string_view path, SharedFdPool* pool)
    : record_(pool != nullptr ? pool->take() : new SharedFdRecord) {
    record_->fd = std::move(fd);
    record_->path.assign(path);  // into the room the record's earlier path left
    record_->holders = 1;
}

const std::string& SharedFd::path() const {
    static const std::string kNone;
    return record_ != nullptr ? record_->path : kNone;
}

void SharedFd::letGo(SharedFdRecord* record) {
    record->fd.reset();
    if (record->pool != nullptr) {
        record->pool->giveBack(record);
    } else {
        delete record;
    }
}

SharedFdPool::~SharedFdPool() {
    for (std::unique_ptr<SharedFdRecord>& record : made_) {
        if (record->holders > 0) {
            // Without a pool, letGo() deletes the record instead of handing it to a pool that is
            // gone. Records nobody holds are freed with made_.
            record->pool = nullptr;
            record.release();  // its last holder deletes it
        }
    }
}

SharedFdRecord* SharedFdPool::take() {
    if (!free_.empty()) {
        SharedFdRecord* record = free_.back();
        free_.pop_back();
        return record;
    }
    // At the limit the record stays out of made_ and is not tied to this pool.
    if (made_.size() == kMaxRecords) return new SharedFdRecord;
    made_.push_back(std::make_unique<SharedFdRecord>());
    // Every record the pool made fits the free list: giving one back never allocates.
    free_.reserve(made_.capacity());
    SharedFdRecord* record = made_.back().get();
    record->pool = this;
    return record;
}

void SharedFdPool::giveBack(SharedFdRecord* record) { free_.push_back(record); }

}  // namespace defview

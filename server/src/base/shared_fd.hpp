#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"

namespace defview {

// What the holders of one open share: the descriptor and the path it was opened under, counted.
// Only SharedFd touches it.
struct SharedFdRecord {
    UniqueFd fd;
    std::string path;
    std::size_t holders = 0;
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
    // A descriptor (or none, for a directory known without one) and its path.
    SharedFd(UniqueFd fd, std::string_view path);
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
    // The last holder went: the descriptor closes with its record.
    static void letGo(SharedFdRecord* record);

    SharedFdRecord* record_ = nullptr;
};

}  // namespace defview

#pragma once

#include <memory>
#include <utility>

#include "base/unique_fd.hpp"

namespace defview {

// One open descriptor held by several owners (requests of one pass reading the same file, the
// body that streams it): it closes when the last copy goes.
class SharedFd {
public:
    SharedFd() = default;
    explicit SharedFd(UniqueFd fd) {
        if (fd) owner_ = std::make_shared<const UniqueFd>(std::move(fd));
    }

    int get() const { return owner_ ? owner_->get() : -1; }
    bool valid() const { return get() >= 0; }
    explicit operator bool() const { return valid(); }
    void reset() { owner_.reset(); }

    // Copies hold the same descriptor.
    bool operator==(const SharedFd& other) const { return owner_ == other.owner_; }

private:
    std::shared_ptr<const UniqueFd> owner_;
};

}  // namespace defview

#pragma once

#include <unistd.h>

#include <memory>
#include <utility>

namespace defview {

// Owns one file descriptor and closes it on every path out of a scope. A shared one (made by
// shared()) only keeps its owner alive: the descriptor closes when the last holder goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    static UniqueFd shared(std::shared_ptr<const UniqueFd> owner) {
        UniqueFd holder;
        holder.fd_ = owner ? owner->get() : -1;
        holder.owner_ = std::move(owner);
        return holder;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)), owner_(std::move(other.owner_)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
            owner_ = std::move(other.owner_);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (owner_) {
            owner_.reset();
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
    std::shared_ptr<const UniqueFd> owner_;
};

}  // namespace defview

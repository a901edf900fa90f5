/*
 * Creates and frees the counted record that copies of a handle share; the counting itself is
 * inline in the header.
 */
#include "base/shared_fd.hpp"

#include <utility>

namespace defview {

SharedFd::SharedFd(UniqueFd fd) {
    if (!fd) return;
    record_ = new SharedFdRecord;
    record_->fd = std::move(fd);
    record_->holders = 1;
}

// Makes a record even for an invalid descriptor, so path() still answers while valid() is false.
SharedFd::SharedFd(UniqueFd fd, std::string_view path) : record_(new SharedFdRecord) {
    record_->fd = std::move(fd);
    record_->path.assign(path);
    record_->holders = 1;
}

const std::string& SharedFd::path() const {
    static const std::string kNone;
    return record_ != nullptr ? record_->path : kNone;
}

void SharedFd::letGo(SharedFdRecord* record) { delete record; }

}  // namespace defview

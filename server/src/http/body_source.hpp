#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/shared_fd.hpp"

namespace defview {

// One piece of a streamed body: either bytes in memory or a region of an open file, which the
// connection sends without copying it through user space.
struct BodyPiece {
    std::string_view bytes;    // in-memory piece; valid until the next call of next()
    int fd = -1;               // file piece when fd >= 0
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// One region of one file: [offset, offset + length) of `file`.
struct FileRegion {
    SharedFd file;  // none: no region
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

// A body that the connection pulls from after the handler returned. The total length is known in
// advance (the handler set Content-Length); a source that ends early cuts the body short.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Fills the next piece; returns false when the body is complete or cannot go on.
    virtual bool next(BodyPiece& piece) = 0;
    // The one region of one file the body is, when it is that (most streamed bodies are); none
    // otherwise.
    virtual FileRegion region() const { return {}; }
};

// The simplest source: one region of one file, which the source holds open.
class FileRegionSource final : public BodySource {
public:
    FileRegionSource(SharedFd fd, std::int64_t offset, std::int64_t length)
        : fd_(std::move(fd)), offset_(offset), length_(length) {}

    FileRegion region() const override { return FileRegion{fd_, offset_, length_}; }

    bool next(BodyPiece& piece) override {
        if (done_) return false;
        done_ = true;
        piece = BodyPiece{{}, fd_.get(), offset_, length_};
        return length_ > 0;
    }

private:
    SharedFd fd_;
    std::int64_t offset_;
    std::int64_t length_;
    bool done_ = false;
};

}  // namespace defview

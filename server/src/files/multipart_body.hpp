#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_fd.hpp"
#include "files/range_parser.hpp"
#include "http/body_source.hpp"

namespace defview {

// The multipart/byteranges body of several ranges of one file, made while it is sent: per part
// one small in-memory piece (delimiter and part headers) and one file-region piece, then the
// closing line. Only the range list is held; part headers are formatted one at a time.
class MultipartBody final : public BodySource {
public:
    MultipartBody(SharedFd file, std::vector<ByteRange> ranges, std::string boundary, std::string contentType,
                  std::int64_t fileSize);

    // The exact number of bytes the body yields, known without reading the file.
    std::int64_t size() const { return size_; }

    bool next(BodyPiece& piece) override;

private:
    enum class Step { partHead, partBytes, closing, done };

    SharedFd file_;
    std::vector<ByteRange> ranges_;
    std::string boundary_;
    std::string contentType_;
    std::int64_t fileSize_;
    std::int64_t size_;
    std::string scratch_;  // the piece being sent
    std::size_t part_ = 0;
    Step step_ = Step::partHead;
};

// Appends the delimiter, the Content-Range and Content-Type lines and the empty line of one part.
void appendPartHead(std::string& out, bool firstPart, std::string_view boundary, ByteRange range,
                    std::int64_t fileSize, std::string_view contentType);

// Appends the line that ends the body.
void appendClosingLine(std::string& out, std::string_view boundary);

// The whole body's size for these ranges; any boundary of the same length gives the same figure.
// -1 when the size does not fit 64 bits.
std::int64_t multipartBodySize(std::span<const ByteRange> ranges, std::string_view boundary,
                               std::string_view contentType, std::int64_t fileSize);

}  // namespace defview

/*
 * Produces a multipart body piece by piece and computes its length beforehand. The size function
 * and next() format part heads and the closing line with the same two helpers, which keeps the
 * announced length equal to the bytes sent; a change to the layout belongs in those helpers. File
 * bytes are never read here, only described by descriptor, start and length.
 */
#include "files/multipart_body.hpp"

namespace defview {

void appendPartHead(std::string& out, bool firstPart, std::string_view boundary, ByteRange range,
                    std::int64_t fileSize, std::string_view contentType) {
    // The line break before a later delimiter ends the previous part's bytes; the first part has
    // nothing to end.
    out.append(firstPart ? "--" : "\r\n--");
    out.append(boundary);
    out.append("\r\nContent-Range: ");
    appendContentRange(out, range, fileSize);
    out.append("\r\nContent-Type: ");
    out.append(contentType);
    out.append("\r\n\r\n");
}

void appendClosingLine(std::string& out, std::string_view boundary) {
    out.append("\r\n--");
    out.append(boundary);
    out.append("--\r\n");
}

// Adds up, for each range, the length of its formatted head and of its file bytes, then the
// closing line. With no ranges, only the closing line counts.
std::int64_t multipartBodySize(std::span<const ByteRange> ranges, std::string_view boundary,
                               std::string_view contentType, std::int64_t fileSize) {
    std::string scratch;
    std::int64_t total = 0;
    // Ranges of a sparse file of exabytes can add up past 64 bits once the part heads count.
    auto add = [&total](std::int64_t amount) { return !__builtin_add_overflow(total, amount, &total); };
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        scratch.clear();
        appendPartHead(scratch, i == 0, boundary, ranges[i], fileSize, contentType);
        if (!add(static_cast<std::int64_t>(scratch.size())) || !add(ranges[i].length)) return -1;
    }
    scratch.clear();
    appendClosingLine(scratch, boundary);
    if (!add(static_cast<std::int64_t>(scratch.size()))) return -1;
    return total;
}

// size_ is declared after the members it is computed from, so it reads their final values and not
// the moved-from parameters.
MultipartBody::MultipartBody(SharedFd file, std::vector<ByteRange> ranges, std::string boundary,
                             std::string contentType, std::int64_t fileSize)
    : file_(std::move(file)),
      ranges_(std::move(ranges)),
      boundary_(std::move(boundary)),
      contentType_(std::move(contentType)),
      fileSize_(fileSize),
      size_(multipartBodySize(ranges_, boundary_, contentType_, fileSize_)) {
    // Starting at partHead would index an empty range list.
    if (ranges_.empty()) step_ = Step::closing;
}

// Each call gives one piece and moves one step on. Two ranges give head, bytes, head, bytes,
// closing line, and the sixth call returns false, as do later ones.
bool MultipartBody::next(BodyPiece& piece) {
    switch (step_) {
    case Step::partHead:
        scratch_.clear();
        appendPartHead(scratch_, part_ == 0, boundary_, ranges_[part_], fileSize_, contentType_);
        // A descriptor of -1 marks a piece held in memory rather than a region of the file.
        piece = BodyPiece{scratch_, -1, 0, 0};
        step_ = Step::partBytes;
        return true;
    case Step::partBytes:
        piece = BodyPiece{{}, file_.get(), ranges_[part_].start, ranges_[part_].length};
        // Advanced only after the bytes piece is filled in, since head and bytes of a part use the
        // same index.
        ++part_;
        step_ = part_ < ranges_.size() ? Step::partHead : Step::closing;
        return true;
    case Step::closing:
        scratch_.clear();
        appendClosingLine(scratch_, boundary_);
        piece = BodyPiece{scratch_, -1, 0, 0};
        step_ = Step::done;
        return true;
    case Step::done:
        break;
    }
    return false;
}

}  // namespace defview

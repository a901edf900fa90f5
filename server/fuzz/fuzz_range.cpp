// The Range value parser and the size of a multipart/byteranges body. Every range lies inside the
// file; a refusal carries no ranges; for the ranges that are answered with a multipart body, the
// size announced before sending equals the bytes the body then yields.
//
// Input: 8 bytes of file size (a non-negative 64-bit number), 1 byte picking the content type,
// then the Range value.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/shared_fd.hpp"
#include "base/unique_fd.hpp"
#include "files/multipart_body.hpp"
#include "files/range_parser.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace defview;
using fuzz::require;

constexpr std::string_view kTypes[] = {"text/plain; charset=utf-8", "application/json", "", "image/png"};
// randomBoundary() gives 60 hexadecimal digits; the size does not depend on which.
const std::string kBoundary(60, 'a');

// The exact sum, or nothing when it does not fit: what the announced size must equal.
bool addExact(std::int64_t& total, std::int64_t amount) {
    if (amount > std::numeric_limits<std::int64_t>::max() - total) return false;
    total += amount;
    return true;
}

void checkMultipart(const ByteRanges& ranges, std::string_view type, std::int64_t fileSize) {
    SharedFd file(UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
    require(file.valid(), "/dev/null opens");
    MultipartBody body(std::move(file), std::vector<ByteRange>(ranges.begin(), ranges.end()), kBoundary,
                       std::string(type), fileSize);
    std::int64_t yielded = 0;
    bool fits = true;
    BodyPiece piece;
    std::size_t pieces = 0;
    while (body.next(piece)) {
        ++pieces;
        fits = fits && addExact(yielded, piece.fd >= 0 ? piece.length : static_cast<std::int64_t>(piece.bytes.size()));
    }
    require(pieces == 2 * ranges.size() + 1, "a head and a region per part, then the closing line");
    if (fits) {
        require(body.size() == yielded, "the announced multipart size is the size sent");
    } else {
        require(body.size() == -1 && multipartBodySize(ranges, kBoundary, type, fileSize) == -1,
                "a size past 64 bits is reported, never wrapped");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    std::uint64_t raw = 0;
    std::memcpy(&raw, data, sizeof raw);
    const auto fileSize = static_cast<std::int64_t>(raw & static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    const std::string_view type = kTypes[data[8] % std::size(kTypes)];
    const std::string_view value(reinterpret_cast<const char*>(data) + 9, size - 9);

    const RangeParse parsed = parseRangeValue(value, fileSize);
    if (parsed.failure != RangeFailure::none) require(parsed.ranges.empty(), "a refusal carries no ranges");
    __int128 total = 0;
    for (const ByteRange& range : parsed.ranges) {
        require(range.start >= 0 && range.length >= 1, "a range has a start and at least one byte");
        require(range.start <= fileSize - range.length, "a range ends inside the file");
        total += range.length;
        const std::string text(contentRangeText(range, fileSize).view());
        require(text == "bytes " + std::to_string(range.start) + "-" + std::to_string(range.start + range.length - 1) +
                            "/" + std::to_string(fileSize),
                "Content-Range names the range");
    }
    require(rangesExceedSize(parsed.ranges, fileSize) == (total > fileSize), "the excess test adds up exactly");
    // Only ranges that fit the file together are answered with a multipart body.
    if (parsed.ranges.size() >= 2 && total <= fileSize) checkMultipart(parsed.ranges, type, fileSize);
    return 0;
}

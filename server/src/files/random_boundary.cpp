/*
 * Draws bytes from getrandom and spells them as hex digits, giving either a boundary of full
 * length or nothing.
 */
#include "files/random_boundary.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "base/text.hpp"

namespace defview {

namespace {

constexpr std::size_t kBoundaryBytes = kBoundaryLength / 2;
// Bounds the retries when the call is interrupted by signals.
constexpr int kMaxAttempts = 16;

bool fillRandom(unsigned char* data, std::size_t size) {
    std::size_t filled = 0;
    for (int attempt = 0; attempt < kMaxAttempts && filled < size; ++attempt) {
        // A call may deliver fewer bytes than asked, so each attempt asks for the rest only and
        // writes behind what is already there.
        ssize_t got = ::getrandom(data + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Running out of attempts is a failure too: a partly filled buffer never becomes a boundary.
    return filled == size;
}

}  // namespace

std::optional<std::string> randomBoundary() {
    unsigned char bytes[kBoundaryBytes];
    if (!fillRandom(bytes, sizeof bytes)) return std::nullopt;
    std::string text;
    text.reserve(2 * kBoundaryBytes);
    for (unsigned char b : bytes) appendHex(text, b, 2);
    return text;
}

}  // namespace defview

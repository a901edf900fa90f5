// The content sniffer over arbitrary bodies: it always names a type, one of the types it knows,
// and looks at no more than the first 512 bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/sniff.hpp"
#include "fuzz_check.hpp"

namespace {

// The list must keep up with the sniffer: a type it returns that has no entry here aborts the run,
// even if the answer is right.
constexpr std::string_view kKnownTypes[] = {
    "text/html; charset=utf-8", "text/xml; charset=utf-8", "application/pdf", "application/postscript",
    "text/plain; charset=utf-16be", "text/plain; charset=utf-16le", "text/plain; charset=utf-8", "image/x-icon",
    "image/bmp", "image/gif", "image/webp", "image/png", "image/jpeg", "audio/basic", "audio/aiff", "audio/mpeg",
    "application/ogg", "audio/midi", "video/avi", "audio/wave", "video/mp4", "video/webm",
    "application/vnd.ms-fontobject", "font/ttf", "font/otf", "font/collection", "font/woff", "font/woff2",
    "application/x-gzip", "application/zip", "application/x-rar-compressed", "application/wasm",
    "application/octet-stream",
};

bool known(std::string_view type) {
    for (std::string_view k : kKnownTypes) {
        // The whole text must match, parameters included, so a bare "text/html" would not count as
        // known.
        if (k == type) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string_view type = defview::sniffContentType(body);
    // This covers the empty body too, which must also get a type from the list.
    fuzz::require(known(type), "the sniffer names one of its types");
    // substr stops at the end of a shorter body, so the test only bites above 512 bytes: of 600
    // bytes, the last 88 must not change the answer.
    fuzz::require(defview::sniffContentType(body.substr(0, 512)) == type, "only the first 512 bytes count");
    return 0;
}

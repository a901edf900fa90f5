// The HTTP date parser over arbitrary text: whatever it accepts and the IMF-fixdate formatter can
// write comes back to the same second when written and read again.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_date.hpp"
#include "fuzz_check.hpp"

namespace {

// 0000-01-01 up to 9999-12-31 23:59:59: the years that four digits write.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> seconds = defview::parseHttpDate(text);
    if (!seconds || *seconds < kFirstSecond || *seconds > kLastSecond) return 0;
    const std::string written = defview::formatHttpDate(static_cast<std::time_t>(*seconds));
    fuzz::require(written.size() == 29, "an IMF-fixdate is 29 bytes");
    const std::optional<std::int64_t> again = defview::parseHttpDate(written);
    fuzz::require(again && *again == *seconds, "a written date reads back to the same second");
    return 0;
}

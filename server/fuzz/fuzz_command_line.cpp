// The command-line reader over arbitrary argument lists (the input split at NUL bytes): it always
// comes to an outcome, an error always says why, and reading stops at the first error.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "main/command_line.hpp"
#include "main/settings.hpp"

namespace {

constexpr std::size_t kMaxArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    while (!rest.empty() && arguments.size() < kMaxArguments) {
        const std::size_t nul = rest.find('\0');
        arguments.push_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }

    defview::Settings settings;
    const defview::CommandLineResult result = defview::readCommandLine(arguments, settings);
    if (!result.ok() && result.error().reason == defview::CommandLineStop::Reason::error) {
        fuzz::require(!result.error().message.empty(), "an error says what is wrong");
    }
    // The same arguments read twice give the same outcome.
    defview::Settings again;
    const defview::CommandLineResult second = defview::readCommandLine(arguments, again);
    fuzz::require(second.ok() == result.ok(), "reading is repeatable");
    if (!result.ok()) {
        fuzz::require(second.error().reason == result.error().reason &&
                          second.error().message == result.error().message,
                      "reading is repeatable");
    }
    fuzz::require(again.port == settings.port && again.staticDirectory == settings.staticDirectory &&
                      again.dataDirectory == settings.dataDirectory &&
                      again.templateDirectory == settings.templateDirectory && again.trace == settings.trace &&
                      again.docsDirectory == settings.docsDirectory,
                  "the same settings come out");
    return 0;
}

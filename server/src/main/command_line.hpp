#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "main/settings.hpp"

namespace defview {

// Why the program stops after reading the command line instead of serving.
struct CommandLineStop {
    enum class Reason {
        help,   // -h or -help: show the usage text, exit status 0
        error,  // `message` says what is wrong: show it and the usage text, exit status 2
    };
    Reason reason = Reason::error;
    std::string message;
};

using CommandLineResult = Result<Done, CommandLineStop>;

// Reads the options (the arguments after the program name) into `settings`, left to right,
// stopping at the first argument that is not an option, after "--", or at the first error.
CommandLineResult readCommandLine(std::span<const std::string_view> arguments, Settings& settings);

// The usage text, one option on two lines each, with the built-in defaults.
std::string usageText(std::string_view programName);

}  // namespace defview

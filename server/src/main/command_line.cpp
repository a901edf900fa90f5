/*
 * Reads program arguments into the settings and writes the usage text, both from one table, so
 * that a new row serves parsing and help alike. Each row points at the settings member it fills.
 * readCommandLine() stores values as it goes: a repeated option keeps its last value, and options
 * read before an error stay set.
 */
#include "main/command_line.hpp"

#include <array>
#include <optional>

#include "base/quote.hpp"

namespace defview {

namespace {

// One row of the command line: its name, its line in the usage text and the setting it writes,
// a text or a switch. The default the usage text shows is the setting's own.
struct OptionRule {
    std::string_view name;
    std::string_view usage;
    // Exactly one of the two pointers must be set: reading goes through `text` whenever `flag` is
    // null.
    std::string Settings::*text = nullptr;
    bool Settings::*flag = nullptr;
};

// In byte order of the names, as the usage text lists them.
constexpr std::array<OptionRule, 6> kOptions{{
    {"data", "Data directory content", &Settings::dataDirectory},
    {"docs", "Document directory content", &Settings::docsDirectory},
    {"p", "Http listen port", &Settings::port},
    {"static", "Static directory content", &Settings::staticDirectory},
    {"template", "Template directory content", &Settings::templateDirectory},
    {"trace", "Produce trace logs", nullptr, &Settings::trace},
}};

const OptionRule* findOption(std::string_view name) {
    for (const OptionRule& option : kOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// The twelve spellings a switch value may take; nullopt for any other text.
std::optional<bool> parseSwitchValue(std::string_view value) {
    static constexpr std::array<std::string_view, 6> kOn{"1", "t", "T", "true", "TRUE", "True"};
    static constexpr std::array<std::string_view, 6> kOff{"0", "f", "F", "false", "FALSE", "False"};
    for (std::string_view form : kOn) {
        if (value == form) return true;
    }
    for (std::string_view form : kOff) {
        if (value == form) return false;
    }
    return std::nullopt;
}

CommandLineResult failure(std::string message) {
    return CommandLineStop{CommandLineStop::Reason::error, std::move(message)};
}

}  // namespace

CommandLineResult readCommandLine(std::span<const std::string_view> arguments, Settings& settings) {
    std::size_t next = 0;
    while (next < arguments.size()) {
        std::string_view argument = arguments[next];
        if (argument.size() < 2 || argument[0] != '-') break;  // not an option: reading stops
        std::size_t dashes = argument[1] == '-' ? 2 : 1;
        if (argument.size() == 2 && dashes == 2) {  // "--" ends the options and is consumed
            ++next;
            break;
        }
        std::string_view name = argument.substr(dashes);
        // One dash or two mean the same, but "---p" leaves "-p" as the name and is refused, as is
        // "-=x".
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return failure("bad flag syntax: " + std::string(argument));
        }
        // Moved on before the value is looked for, so that `next` already points at the argument
        // that may hold it.
        ++next;

        bool hasValue = false;
        std::string_view value;
        // The first '=' splits the name from the value, so "-data=a=b" gives "a=b". An empty value
        // after it still counts as given.
        if (std::size_t equals = name.find('=', 1); equals != std::string_view::npos) {
            hasValue = true;
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }

        const OptionRule* option = findOption(name);
        if (option == nullptr) {
            if (name == "h" || name == "help") return CommandLineStop{CommandLineStop::Reason::help, {}};
            return failure("flag provided but not defined: -" + std::string(name));
        }
        if (option->flag != nullptr) {
            // A switch alone means true and never takes the next argument: "-trace false" turns
            // tracing on, and reading stops at "false".
            std::optional<bool> on = hasValue ? parseSwitchValue(value) : true;
            if (!on) {
                return failure("invalid boolean value " + quoteText(value) + " for -" + std::string(name) +
                               ": parse error");
            }
            settings.*option->flag = *on;
            continue;
        }
        if (!hasValue) {
            // For a text option "-p -trace" makes "-trace" the port; only the end of the arguments
            // is an error.
            if (next == arguments.size()) return failure("flag needs an argument: -" + std::string(name));
            value = arguments[next++];  // taken whatever it looks like
        }
        settings.*option->text = std::string(value);
    }
    // Arguments left over after the options are not reported; reading them counts as success too.
    return Done{};
}

std::string usageText(std::string_view programName) {
    // A fresh Settings supplies the defaults, so the text does not depend on what was read.
    const Settings defaults;
    std::string text = "Usage of " + std::string(programName) + ":\n";
    for (const OptionRule& option : kOptions) {
        text.append("  -").append(option.name);
        if (option.text != nullptr) text.append(" string");
        text.append("\n    \t").append(option.usage);
        // Only text settings with a non-empty default show one: "p" and "static" do, "data",
        // "docs" and "template" do not.
        if (option.text != nullptr && !(defaults.*option.text).empty()) {
            text.append(" (default ").append(quoteText(defaults.*option.text)).append(")");
        }
        text.push_back('\n');
    }
    return text;
}

}  // namespace defview

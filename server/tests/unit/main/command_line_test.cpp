/*
 * Feeds argument lists to readCommandLine and compares what comes back, row by row from tables.
 * Successful reads are compared whole through Values, so a setting that changes by accident fails
 * a row just like the one under test. Stops are compared by reason and exact message, and the
 * usage text character by character. The loops build a fresh Settings for each row, so rows can be
 * added or reordered freely.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>


namespace defview {
namespace {

// The six settings as plain values, to compare whole.
struct Values {
    // These defaults are the expected result for an empty argument list, so they must match those
    // of Settings. The port and static values also appear in the expected usage text.
    std::string port = "8080";
    std::string staticDirectory = "static";
    std::string docsDirectory;
    std::string dataDirectory;
    std::string templateDirectory;
    bool trace = false;

    // A new field joins this comparison by itself, but valuesOf and PrintTo list the fields by
    // hand and need it added.
    bool operator==(const Values&) const = default;
};

// The braces fill Values by position. Swapping two of the strings would still compile and compare
// the wrong settings.
Values valuesOf(const Settings& settings) {
    return {settings.port,          settings.staticDirectory,   settings.docsDirectory,
            settings.dataDirectory, settings.templateDirectory, settings.trace};
}

// GoogleTest finds this function through the namespace of Values, so the two must stay together.
// Without it a failed comparison would not show readable fields.
void PrintTo(const Values& v, std::ostream* os) {
    *os << "{port=" << v.port << " static=" << v.staticDirectory << " docs=" << v.docsDirectory
        << " data=" << v.dataDirectory << " template=" << v.templateDirectory << " trace=" << v.trace << "}";
}

Values withPort(std::string port) {
    Values v;
    v.port = std::move(port);
    return v;
}

Values withTrace(bool trace) {
    Values v;
    v.trace = trace;
    return v;
}

// Settings is changed in place, which lets a caller choose the starting values, as the switch test
// does with trace.
CommandLineResult read(const std::vector<std::string_view>& arguments, Settings& settings) {
    return readCommandLine(arguments, settings);
}

struct RunCase {
    // The views own no characters; the string literals in the tables outlive them.
    std::vector<std::string_view> arguments;
    Values expected;
};

TEST(CommandLine, ReadsSettingsByEveryRule) {
    Values allSet;
    allSet.port = "1";
    allSet.staticDirectory = "s";
    allSet.docsDirectory = "d";
    allSet.dataDirectory = "a=b";
    allSet.templateDirectory = "";
    allSet.trace = true;

    // A name splits from its value at the first equals sign, so "-p=x=y" gives "x=y". When an
    // option is repeated the last one wins. A plain word, "-" or "--" ends the reading without an
    // error, and what follows it has no effect.
    const std::vector<RunCase> cases = {
        {{}, Values{}},
        {{"-p", "9090"}, withPort("9090")},
        {{"-p=9090"}, withPort("9090")},
        {{"--p=9090"}, withPort("9090")},
        {{"--p", "9090"}, withPort("9090")},
        {{"-p", "1", "-p", "2"}, withPort("2")},
        {{"-p="}, withPort("")},
        {{"-p", ""}, withPort("")},
        {{"-p", "-trace"}, withPort("-trace")},       // a text option takes the next argument whatever it is
        {{"-p", "--"}, withPort("--")},
        {{"-p", "a", "b"}, withPort("a")},             // "b" stops the reading and is ignored
        {{"-p=x=y"}, withPort("x=y")},
        {{"-trace"}, withTrace(true)},
        {{"--trace"}, withTrace(true)},
        {{"-trace", "false", "-p", "9090"}, withTrace(true)},  // the switch never takes the next argument
        {{"extra", "-p", "9090"}, Values{}},
        {{"--", "-p", "9090"}, Values{}},
        {{"-", "-p", "9090"}, Values{}},
        {{"-p", "1", "--", "-x"}, withPort("1")},
        {{"-p", "1", "-", "-x"}, withPort("1")},
        {{"-trace", "-trace=0"}, withTrace(false)},
        {{"-static", "s", "--docs=d", "-data", "a=b", "-template=", "-trace=T", "-p", "1"}, allSet},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        Settings settings;
        CommandLineResult result = read(c.arguments, settings);
        // The message is evaluated only when the check fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(valuesOf(settings), c.expected);
    }
}

TEST(CommandLine, AcceptsTheTwelveSwitchForms) {
    const std::vector<std::pair<std::string_view, bool>> forms = {
        {"1", true},  {"t", true},  {"T", true},  {"true", true},   {"TRUE", true},   {"True", true},
        {"0", false}, {"f", false}, {"F", false}, {"false", false}, {"FALSE", false}, {"False", false},
    };
    for (const auto& [form, on] : forms) {
        // Kept in a named string because read receives a view into it.
        std::string argument = "-trace=" + std::string(form);
        SCOPED_TRACE(argument);
        Settings settings;
        // Starting from the opposite value makes a form that is accepted but not applied fail: for
        // "t" trace starts false and must end true.
        settings.trace = !on;
        EXPECT_TRUE(read({argument}, settings).ok());
        EXPECT_EQ(settings.trace, on);
    }
}

struct StopCase {
    std::vector<std::string_view> arguments;
    CommandLineStop::Reason reason;
    std::string message;
};

TEST(CommandLine, StopsWithHelpOrTheExactError) {
    using enum CommandLineStop::Reason;
    // The first stop decides: "-x" before "-h" is an error, while "-h" before "-x" is help.
    // Messages name an option with one dash however it was typed, so "--x=1" reports -x, but a
    // syntax error repeats the whole argument. Rejected switch values are quoted with escapes, a
    // tab becoming \t and byte 1 becoming \x01.
    const std::vector<StopCase> cases = {
        {{"-h"}, help, ""},
        {{"-help"}, help, ""},
        {{"--help"}, help, ""},
        {{"--h"}, help, ""},
        {{"-help=1"}, help, ""},
        {{"-h=no"}, help, ""},
        {{"-p", "1", "-h", "-x"}, help, ""},
        {{"-H"}, error, "flag provided but not defined: -H"},
        {{"-x"}, error, "flag provided but not defined: -x"},
        {{"--x=1"}, error, "flag provided but not defined: -x"},
        {{"-P", "1"}, error, "flag provided but not defined: -P"},
        {{"-Trace"}, error, "flag provided but not defined: -Trace"},
        {{"-p", "9090", "-x"}, error, "flag provided but not defined: -x"},
        {{"-x", "-h"}, error, "flag provided but not defined: -x"},
        {{"---p"}, error, "bad flag syntax: ---p"},
        {{"---"}, error, "bad flag syntax: ---"},
        {{"-=1"}, error, "bad flag syntax: -=1"},
        {{"--="}, error, "bad flag syntax: --="},
        {{"-p"}, error, "flag needs an argument: -p"},
        {{"-trace", "--static"}, error, "flag needs an argument: -static"},
        {{"-trace=yes"}, error, "invalid boolean value \"yes\" for -trace: parse error"},
        {{"-trace="}, error, "invalid boolean value \"\" for -trace: parse error"},
        {{"--trace=on"}, error, "invalid boolean value \"on\" for -trace: parse error"},
        {{"-trace=\t\"\\"}, error, "invalid boolean value \"\\t\\\"\\\\\" for -trace: parse error"},
        {{"-trace=\x01"}, error, "invalid boolean value \"\\x01\" for -trace: parse error"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        Settings settings;
        CommandLineResult result = read(c.arguments, settings);
        // Ends the test on an unexpected success, since the next lines read the error.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().reason, c.reason);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(CommandLine, UsageTextIsTheThirteenLines) {
    const std::string expected =
        "Usage of ./bin/defview:\n"
        "  -data string\n"
        "    \tData directory content\n"
        "  -docs string\n"
        "    \tDocument directory content\n"
        "  -p string\n"
        "    \tHttp listen port (default \"8080\")\n"
        "  -static string\n"
        "    \tStatic directory content (default \"static\")\n"
        "  -template string\n"
        "    \tTemplate directory content\n"
        "  -trace\n"
        "    \tProduce trace logs\n";
    EXPECT_EQ(usageText("./bin/defview"), expected);
    // "Usage of :" and its line break are 11 characters, so this covers just the first line with
    // an empty program name.
    EXPECT_EQ(usageText("").substr(0, 11), "Usage of :\n");
}

}  // namespace
}  // namespace defview

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace defview {

// The process log on standard error: "YYYY/MM/DD hh:mm:ss " + message + a line feed when the
// message lacks one, handed to the system in one write under one lock.
void logLine(std::string_view message);

// How many lines the process has logged so far: an answer that logged a line is not kept for
// another request, which would then log nothing.
std::uint64_t logLinesWritten();

// Writes the message as one log line and ends the process with status 1.
[[noreturn]] void logFatal(std::string_view message);

// Request-derived text for a log line: each control byte (0x00-0x1F, 0x7F) as \xHH, lower-case
// hex, so that a decoded line feed cannot forge a line. Every other byte stays as it is.
std::string escapeControlBytes(std::string_view text);

}  // namespace defview

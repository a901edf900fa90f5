#include "base/log.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/text.hpp"
#include "base/write_all.hpp"

namespace defview {

namespace {

std::mutex logMutex;
std::atomic<std::uint64_t> linesWritten{0};
// Reused from line to line, under logMutex. Never destroyed: a thread may still log while the
// process runs its exit handlers.
std::string& logBuffer = *new std::string;

}  // namespace

std::uint64_t logLinesWritten() { return linesWritten.load(std::memory_order_relaxed); }

void logLine(std::string_view message) {
    // The stamp is taken before the lock, so two lines can show their times out of order.
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    int stampLength = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    linesWritten.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(logMutex);
    logBuffer.clear();
    logBuffer.append(stamp, static_cast<std::size_t>(stampLength));
    logBuffer.append(message);
    if (message.empty() || message.back() != '\n') logBuffer.push_back('\n');
    writeAll(STDERR_FILENO, logBuffer);  // a log that cannot be written has no one to tell
}

void logFatal(std::string_view message) {
    logLine(message);
    std::_Exit(1);
}

std::string escapeControlBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out.append("\\x");
            appendHex(out, c, 2);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace defview

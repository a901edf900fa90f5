// The backtrace text of a panic line.

#include "serving/call_trace.hpp"

#include <execinfo.h>

#include <cstddef>
#include <cstdlib>

namespace defview {

namespace {

constexpr std::size_t kMaxPanicTraceBytes = 65536;

}  // namespace

std::string callTrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    std::string trace;
    // The array and its strings are one allocation, so a single free releases them; on failure it
    // is null and the trace stays empty.
    char** symbols = ::backtrace_symbols(frames, count);
    for (int i = 0; i < count && symbols != nullptr; ++i) {
        trace.append(symbols[i]);
        trace.push_back('\n');
    }
    std::free(symbols);
    // The cut counts bytes, so the last line may end partway.
    if (trace.size() > kMaxPanicTraceBytes) trace.resize(kMaxPanicTraceBytes);
    return trace;
}

}  // namespace defview

#pragma once

// What every fuzz target uses to report a broken invariant: a message on standard error and an
// abort, which libFuzzer records as a crash with the input that caused it.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz

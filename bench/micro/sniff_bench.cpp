// sniffContentType on the bodies it meets most: HTML, plain text (the longest walk: no row
// matches, then 512 bytes are scanned) and a binary signature.
#include <benchmark/benchmark.h>

#include <string>

#include "http/sniff.hpp"

namespace {

using namespace defview;

std::string plainText() {
    std::string text;
    while (text.size() < 2048) text.append("The quick brown fox jumps over the lazy dog. ");
    return text;
}

void BM_Sniff(benchmark::State& state, std::string body) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(sniffContentType(body).data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_Sniff, html_greeting, std::string("<html><body><h1>Hello</h1></body></html>"));
BENCHMARK_CAPTURE(BM_Sniff, html_after_blanks, std::string("  \n\t<!doctype html><html lang=\"en\"><head>"));
BENCHMARK_CAPTURE(BM_Sniff, plain_text, plainText());
BENCHMARK_CAPTURE(BM_Sniff, png, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

}  // namespace

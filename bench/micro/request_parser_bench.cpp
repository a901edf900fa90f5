// Request-head parsing: the bytes a browser or wrk sends, read whole by the pure entry, and in two
// reads by the streaming reader the connection uses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "http/request_parser.hpp"

namespace {

using namespace defview;

const std::string kShortHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";

const std::string kBrowserHead =
    "GET /data/models/order.json?view=tree HTTP/1.1\r\n"
    "Host: localhost:8080\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8\r\n"
    "Accept-Language: en-GB,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Connection: keep-alive\r\n"
    "Referer: http://localhost:8080/\r\n"
    "If-Modified-Since: Tue, 12 Dec 2023 10:00:00 GMT\r\n"
    "If-None-Match: \"1702375200-2048\"\r\n"
    "Cache-Control: max-age=0\r\n"
    "\r\n";

void parseWhole(benchmark::State& state, const std::string& head) {
    std::vector<char> buffer(head.begin(), head.end());
    Request request;
    for (auto _ : state) {
        // The parser canonicalises names in place; the input stays valid input for the next round.
        HeadParse result = parseRequestHead(buffer.data(), buffer.size(), false, request);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(request.path.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * head.size()));
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseShortHead(benchmark::State& state) { parseWhole(state, kShortHead); }
void BM_ParseBrowserHead(benchmark::State& state) { parseWhole(state, kBrowserHead); }

// The head arriving in two reads, split in the middle of a field.
void BM_ParseBrowserHeadInTwoReads(benchmark::State& state) {
    std::vector<char> buffer(kBrowserHead.begin(), kBrowserHead.end());
    const std::size_t half = buffer.size() / 2;
    RequestHeadParser parser;
    Request request;
    ParsedHead parsed;
    for (auto _ : state) {
        parser.reset();
        benchmark::DoNotOptimize(parser.feed(buffer.data(), half, false, request, parsed));
        benchmark::DoNotOptimize(parser.feed(buffer.data(), buffer.size(), false, request, parsed));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ParseShortHead);
BENCHMARK(BM_ParseBrowserHead);
BENCHMARK(BM_ParseBrowserHeadInTwoReads);

}  // namespace

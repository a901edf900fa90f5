// The directory listing body for 500 entries, the size the load test lists.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "files/directory_listing.hpp"

namespace {

using namespace defview;

// Builds a fixed set of entries outside the timed loop, then renders the whole listing from it in
// every iteration and reports bytes and entries per second.
std::vector<DirectoryEntry> entries(std::size_t count) {
    std::vector<DirectoryEntry> list;
    for (std::size_t i = 0; i < count; ++i) {
        DirectoryEntry entry;
        // Starting at 100000 keeps the names equally long. Every seventh has blanks and an
        // ampersand, so 72 of 500 names carry special characters.
        entry.name = "entry-" + std::to_string(100000 + i) + (i % 7 == 0 ? " & co.txt" : ".json");
        entry.isDirectory = i % 10 == 0;
        list.push_back(entry);
    }
    return list;
}

void BM_ListingBody(benchmark::State& state) {
    const std::vector<DirectoryEntry> list = entries(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string body = listingBody(list);
        bytes += body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ListingBody)->Arg(500);

}  // namespace

// The dispatcher's pieces: canonicalPath on clean and unclean paths, and RouteTable::lookup over
// the six routes registered in their order.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "routing/dispatch.hpp"

namespace {

using namespace defview;

// Registered for every route because a pattern needs a handler; BM_Lookup only finds routes and
// never calls what it finds.
void nothing(ResponseWriter&, const Request&) {}

const RouteTable& sixRoutes() {
    // Built once, on the first call. BM_Lookup asks for the table before its timed loop, so
    // registration is not part of the measurement.
    static const RouteTable table = [] {
        RouteTable routes;
        for (const char* pattern : {"/data/", "/template/", "/docs/", "/api/", "/api/view", "/"}) {
            routes.addRoute(pattern, nothing);
        }
        return routes;
    }();
    return table;
}

void BM_CanonicalPath(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        // Each round also pays for creating and destroying the result string, so allocation counts
        // in the time.
        std::string result = canonicalPath(path);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_CanonicalPath, root, std::string("/"));
BENCHMARK_CAPTURE(BM_CanonicalPath, clean, std::string("/data/models/orders/order-lines.json"));
BENCHMARK_CAPTURE(BM_CanonicalPath, unclean, std::string("/data//models/./orders/../order-lines.json"));

void BM_Lookup(benchmark::State& state, std::string path) {
    const RouteTable& routes = sixRoutes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(routes.lookup(path));
    }
    state.SetItemsProcessed(state.iterations());
}

// "/api/view" is a pattern itself and also begins with "/api/" and "/", while "/app.js" below
// begins with no pattern but "/".
BENCHMARK_CAPTURE(BM_Lookup, exact_api_view, std::string("/api/view"));
BENCHMARK_CAPTURE(BM_Lookup, subtree_data, std::string("/data/models/order.json"));
BENCHMARK_CAPTURE(BM_Lookup, site_root_fallback, std::string("/app.js"));

}  // namespace

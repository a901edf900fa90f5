// Throughput of the data-file reader, which the catalogue runs over every data file on every
// request. Reports bytes per second over a ~5 MB definition document.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "api/json_reader.hpp"

namespace {

// Generates one synthetic JSON document per benchmark, then times readDocumentTitle over it again
// and again. makeDocument uses a fixed seed, so each run parses the same bytes, and both layouts
// produce the same sequence of records. Because the size limit counts bytes, the compact layout
// fits more records into about the same length, while the pretty one spends part of it on white
// space. readDocument builds and checks the document before its loop, which keeps that work out of
// the measured time.
constexpr std::size_t kDocumentSize = 5 * 1024 * 1024;

// The parts are views, some of them into temporary strings such as the result of number(). Those
// temporaries live until the end of the calling statement, so each must be consumed here and not
// kept.
void append(std::string& doc, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) doc.append(part);
}

// A definition document shaped like real ones: nested records of names, prose, numbers, flags and
// lists, some non-ASCII text and escapes.
std::string makeDocument(bool pretty) {
    const std::string_view nl = pretty ? "\n" : "";
    const std::string_view colon = pretty ? ": " : ":";
    const std::string indentSpaces(pretty ? 8 : 0, ' ');
    // substr cuts the count to what is there: level 3 gives 6 spaces when pretty and an empty view
    // when compact. Level 4 uses all 8 spaces, so a deeper level needs a longer indentSpaces.
    const auto indent = [&](std::size_t level) { return std::string_view(indentSpaces).substr(0, 2 * level); };
    std::uint32_t seed = 12345;
    const auto number = [&seed](std::uint32_t below) {
        // Unsigned arithmetic wraps at 32 bits by definition. The low 8 bits are dropped because
        // in such a generator they repeat with short periods.
        seed = seed * 1664525u + 1013904223u;
        return std::to_string((seed >> 8) % below);
    };

    std::string doc;
    doc.reserve(kDocumentSize + 4096);
    append(doc, {"{", nl, indent(1), "\"title\"", colon, "\"Benchmark definitions \\u00e9\",", nl});
    append(doc, {indent(1), "\"version\"", colon, "3,", nl, indent(1), "\"items\"", colon, "[", nl});
    // The size is tested before a record is written, so the last one overshoots the limit. The
    // 4096 spare bytes reserved above hold it and the closing lines.
    for (int i = 0; doc.size() < kDocumentSize; ++i) {
        if (i > 0) append(doc, {",", nl});
        const std::string id = number(1000000);
        append(doc, {indent(2), "{", nl});
        append(doc, {indent(3), "\"id\"", colon, id, ",", nl});
        append(doc, {indent(3), "\"name\"", colon, "\"Item ", id, "\",", nl});
        append(doc, {indent(3), "\"description\"", colon,
                     "\"A longer description of the item with several words, a \\\"quoted\\\" part, "
                     "caf\xC3\xA9 cr\xC3\xA8me and a line\\nbreak, repeated for realistic length.\",",
                     nl});
        append(doc, {indent(3), "\"price\"", colon, number(100000), ".", number(100), ",", nl});
        // Digits after the point may start with zeros, so a draw of 42 gives the valid number
        // -0.00042e-5.
        append(doc, {indent(3), "\"ratio\"", colon, "-0.000", number(1000), "e-5,", nl});
        append(doc, {indent(3), "\"enabled\"", colon, number(2) == "1" ? "true" : "false", ",", nl});
        append(doc, {indent(3), "\"parent\"", colon, "null,", nl});
        append(doc, {indent(3), "\"tags\"", colon, "[\"alpha\", \"beta\", \"gamma\", \"delta\"],", nl});
        append(doc, {indent(3), "\"children\"", colon, "[", nl});
        for (int c = 0; c < 3; ++c) {
            append(doc, {indent(4), "{\"key\"", colon, "\"k", std::to_string(c), "\", \"value\"", colon,
                         number(1000), ".5e10}", c < 2 ? "," : "", nl});
        }
        append(doc, {indent(3), "]", nl, indent(2), "}"});
    }
    append(doc, {nl, indent(1), "]", nl, "}", nl});
    return doc;
}

void readDocument(benchmark::State& state, bool pretty) {
    const std::string document = makeDocument(pretty);
    // A document the reader rejects could end the read early and report a misleading speed, so it
    // is checked once before timing.
    if (!defview::readDocumentTitle(document).ok()) {
        state.SkipWithError("benchmark document is not valid");
        return;
    }
    for (auto _ : state) {
        defview::TitleReadResult result = defview::readDocumentTitle(document);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document.size()));
}

void BM_JsonReaderPretty(benchmark::State& state) { readDocument(state, true); }
void BM_JsonReaderCompact(benchmark::State& state) { readDocument(state, false); }

}  // namespace

BENCHMARK(BM_JsonReaderPretty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReaderCompact)->Unit(benchmark::kMillisecond);

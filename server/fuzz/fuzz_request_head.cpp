// The request-head reader over arbitrary bytes: read whole by the pure entry, and read again in
// pieces by the streaming reader (the buffer moving to a new allocation with every piece, as a
// growing input buffer may), the two must agree on everything a caller sees. A complete head with a chunked body has the rest of the input run
// through the chunked decoder the same two ways.
//
// Input: the first byte picks the piece length (1 to 64 bytes), the rest is the connection's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/chunked_decoder.hpp"
#include "http/request_parser.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace defview;
using fuzz::require;

struct Outcome {
    ParseState state = ParseState::needMore;
    HeadError error = HeadError::none;
    std::string seen;  // the request and head as one text, for comparison
    std::size_t headSize = 0;
    BodyKind bodyKind = BodyKind::none;
};

bool inside(std::string_view view, const char* begin, std::size_t size) {
    return view.empty() || (view.data() >= begin && view.data() + view.size() <= begin + size);
}

std::string describe(const Request& r, const ParsedHead& h) {
    std::string s;
    for (std::string_view part : {r.method, r.target, std::string_view(r.path), r.rawQuery, r.scheme, r.urlHost, r.host}) {
        s.append(part);
        s.push_back('\x1f');
    }
    s += std::to_string(r.versionMajor) + "." + std::to_string(r.versionMinor) + (r.hasQuery ? "?" : "-");
    for (const HeaderField& f : r.fields) {
        s.append(f.name);
        s.push_back(':');
        s.append(f.value);
        s.push_back('\x1e');
    }
    s += std::to_string(h.headSize) + "/" + std::to_string(static_cast<int>(h.bodyKind)) + "/" +
         std::to_string(h.contentLength) + (h.lengthAndChunked ? "B" : "-") + (h.encodingBefore11 ? "E" : "-") + (h.expectContinue ? "C" : "-") +
         (h.expectOther ? "O" : "-");
    return s;
}

void checkComplete(const Request& r, const ParsedHead& h, const char* data, std::size_t size) {
    require(h.headSize > 0 && h.headSize <= size, "head size within the bytes read");
    require(data[h.headSize - 1] == '\n', "a head ends with a line feed");
    for (std::string_view view : {r.method, r.target, r.rawQuery, r.scheme, r.urlHost, r.host}) {
        require(inside(view, data, h.headSize), "request views point into the head");
    }
    for (const HeaderField& f : r.fields) {
        require(inside(f.name, data, h.headSize) && inside(f.value, data, h.headSize), "field views point into the head");
        require(f.name != "Host", "Host is not among the fields");
    }
    require(!r.method.empty(), "a method is present");
    require(r.path.empty() || r.path == "*" || r.path.front() == '/' || r.method == "CONNECT",
            "a path is rooted, \"*\" or absent");
    require(h.bodyKind != BodyKind::length || h.contentLength > 0, "a length body has bytes");
    require(r.versionMajor == 1 || (r.method == "PRI" && r.target == "*"), "only HTTP/1.x and the preface pass");
}

Outcome finish(ParseState state, HeadError error, const Request& r, const ParsedHead& h, const char* data,
               std::size_t size) {
    Outcome out;
    out.state = state;
    if (state == ParseState::error) {
        out.error = error;
        require(out.error != HeadError::none, "an error names its kind");
        const std::string_view answer = fixedAnswer(out.error);
        require(out.error == HeadError::connectionClosed || answer.substr(0, 9) == "HTTP/1.1 ",
                "every refusal has its fixed answer");
    } else if (state == ParseState::complete) {
        checkComplete(r, h, data, size);
        out.seen = describe(r, h);
        out.headSize = h.headSize;
        out.bodyKind = h.bodyKind;
    }
    return out;
}

Outcome readWhole(const std::string& bytes) {
    std::vector<char> buffer(bytes.begin(), bytes.end());
    Request request;
    const HeadParse parse = parseRequestHead(buffer.data(), buffer.size(), true, request);
    require(parse.state != ParseState::needMore, "at the end of the input every head is decided");
    return finish(parse.state, parse.error, request, parse.head, buffer.data(), buffer.size());
}

Outcome readInPieces(const std::string& bytes, std::size_t piece) {
    RequestHeadParser parser;
    Request request;
    ParsedHead head;
    std::vector<char> buffer;
    for (;;) {
        // A grown buffer is a new allocation holding the old bytes as the parser left them (it
        // canonicalises names in place); the old one is freed, so ASan sees any view that outlives it.
        const std::size_t size = std::min(bytes.size(), buffer.size() + piece);
        std::vector<char> grown(buffer.begin(), buffer.end());
        grown.insert(grown.end(), bytes.begin() + static_cast<std::ptrdiff_t>(buffer.size()),
                     bytes.begin() + static_cast<std::ptrdiff_t>(size));
        buffer = std::move(grown);
        const bool atEof = size == bytes.size();
        ParseState state = parser.feed(buffer.data(), buffer.size(), atEof, request, head);
        if (state != ParseState::needMore || atEof) {
            return finish(state, parser.error(), request, head, buffer.data(), buffer.size());
        }
    }
}

struct Drained {
    std::size_t used = 0;
    bool done = false;
    bool failed = false;
    std::uint64_t decoded = 0;
};

Drained drain(std::string_view body, std::size_t piece) {
    ChunkedDecoder decoder;
    Drained out;
    while (out.used < body.size() && !decoder.done() && !decoder.failed()) {
        const std::size_t offered = std::min(piece, body.size() - out.used);
        const std::size_t taken = decoder.consume(body.data() + out.used, offered);
        require(taken <= offered, "the decoder takes no more than it is given");
        out.used += taken;
        if (taken < offered) break;  // it stopped: the body ended or broke
    }
    out.done = decoder.done();
    out.failed = decoder.failed();
    out.decoded = decoder.decodedBytes();
    require(!(out.done && out.failed), "a body is either ended or broken");
    require(out.decoded <= out.used, "data bytes come out of the bytes taken");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = readWhole(bytes);
    const Outcome pieces = readInPieces(bytes, piece);
    require(whole.state == pieces.state, "same verdict whole and in pieces");
    require(whole.error == pieces.error, "same error whole and in pieces");
    require(whole.seen == pieces.seen, "same request whole and in pieces");

    if (whole.state == ParseState::complete && whole.bodyKind == BodyKind::chunked) {
        const std::string_view body = std::string_view(bytes).substr(whole.headSize);
        const Drained once = drain(body, body.size() + 1);
        const Drained split = drain(body, piece);
        require(once.used == split.used && once.done == split.done && once.failed == split.failed &&
                    once.decoded == split.decoded,
                "the chunked decoder agrees whole and in pieces");
    }
    return 0;
}

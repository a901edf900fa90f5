#include "http/request_parser.hpp"

#include <algorithm>
#include <cstring>

#include "http/head_checks.hpp"
#include "http/head_grammar.hpp"

namespace defview {

namespace {

// No index of request.fields: every name is a token.
constexpr std::size_t kNoBadName = static_cast<std::size_t>(-1);

HeadParse refusedReply(HeadError error) {
    HeadParse parse;
    parse.state = ParseState::error;
    parse.error = error;
    return parse;
}

// The end of the line that starts at `begin`, its CR left out, and the offset after its LF.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

// The next whole line in [begin, limit), searched from `from`; false when no LF is there.
bool findLine(const char* data, std::size_t begin, std::size_t from, std::size_t limit, Line& line) {
    const void* found = std::memchr(data + from, '\n', limit - from);
    if (found == nullptr) return false;
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    line = Line{begin, lf, lf + 1};
    if (lf > begin && data[lf - 1] == '\r') --line.end;
    return true;
}

}  // namespace

HeadParse parseRequestHead(char* data, std::size_t size, bool atEof, Request& request) {
    request.fields.clear();
    std::size_t firstBadName = kNoBadName;
    const std::size_t window = std::min(size, kMaxHeadBytes);
    std::size_t lineStart = 0;
    Line line{};
    while (lineStart < window && findLine(data, lineStart, lineStart, window, line)) {
        const bool isFirst = lineStart == 0;
        lineStart = line.next;
        const std::string_view text(data + line.begin, line.end - line.begin);
        if (isFirst) {
            if (!readRequestLine(text, request)) return refusedReply(HeadError::badRequest);
            continue;
        }
        if (text.empty()) {
            HeadParse parse;
            parse.head.headSize = line.next;
            parse.error = checkHead(request, parse.head, firstBadName);
            parse.state = parse.error == HeadError::none ? ParseState::complete : ParseState::error;
            return parse;
        }
        HeaderField field;
        bool nameIsToken = true;
        const FieldLine read = readFieldLine(data + line.begin, text.size(), field, nameIsToken);
        if (read == FieldLine::malformed) return refusedReply(HeadError::badRequest);
        if (!nameIsToken && firstBadName == kNoBadName) firstBadName = request.fields.size();
        request.fields.push_back(field);
    }
    if (size >= kMaxHeadBytes) return refusedReply(HeadError::tooLarge);
    if (atEof) return refusedReply(size == 0 ? HeadError::connectionClosed : HeadError::badRequest);
    HeadParse parse;
    parse.checked = lineStart;
    return parse;
}

void RequestHeadParser::reset() {
    checked_ = 0;
    scanned_ = 0;
    error_ = HeadError::none;
}

// Whether the whole lines that arrived since the last call hold one that decides the head: the
// empty line that ends it or a line that breaks the grammar. Lines found well-formed are not
// looked at again until the head is read whole.
bool RequestHeadParser::newLinesDecide(const char* data, std::size_t size, Request& request) {
    const std::size_t window = std::min(size, kMaxHeadBytes);
    Line line{};
    while (scanned_ < window && findLine(data, checked_, scanned_, window, line)) {
        const std::string_view text(data + line.begin, line.end - line.begin);
        std::size_t colon = 0;
        // `request` is scratch here: the read of the whole head fills it again.
        const bool wellFormed = checked_ == 0 ? readRequestLine(text, request)
                                              : !text.empty() && fieldLineShape(text, colon) != FieldLine::malformed;
        if (!wellFormed) return true;
        checked_ = line.next;
        scanned_ = line.next;
    }
    scanned_ = window;
    return false;
}

ParseState RequestHeadParser::feed(char* data, std::size_t size, bool atEof, Request& request, ParsedHead& head) {
    if (error_ != HeadError::none) return ParseState::error;
    // Bytes that end in an empty line are most often one whole head, read at once without the
    // look at its lines first.
    const bool endsInEmptyLine = size >= 2 && data[size - 1] == '\n' &&
                                 (data[size - 2] == '\n' || (size >= 3 && data[size - 2] == '\r' && data[size - 3] == '\n'));
    if (!endsInEmptyLine && !atEof && size < kMaxHeadBytes && !newLinesDecide(data, size, request)) {
        return ParseState::needMore;
    }
    const HeadParse parse = parseRequestHead(data, size, atEof, request);
    if (parse.state == ParseState::complete) {
        head = parse.head;
    } else if (parse.state == ParseState::error) {
        error_ = parse.error;
    } else {
        checked_ = parse.checked;
        scanned_ = std::min(size, kMaxHeadBytes);
    }
    return parse.state;
}

}  // namespace defview

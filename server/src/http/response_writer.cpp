/*
 * Turns what a handler sets and writes into the text of an HTTP/1.x response. The first status
 * fixed closes the header set, body bytes then gather in the buffer, and the head waits until a
 * first block leaves that buffer or the handler is done, so that finishHead() can choose the
 * framing from what is known by then. It runs once, guarded by headSent_, and leaves chunked_ for
 * emitBody() to follow with each block. finish() has to come last, as it writes what is still
 * buffered and the closing chunk. A streamed body only waits here until takeBodySource().
 */
#include "http/response_writer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "base/text.hpp"
#include "http/http_date.hpp"
#include "http/sniff.hpp"
#include "http/status_text.hpp"

namespace defview {

namespace {

// A chunk-size line: the length in lower-case hex, no leading zeros.
void appendChunkSize(std::string& out, std::size_t value) {
    // A 64-bit length takes at most 16 hex digits, so the conversion cannot run out of room and
    // its error code is not looked at.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    out.append(digits, result.ptr);
}

void appendHeaderLine(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out.append(": ");
    // A raw CR or LF in a value would split the head; write it as a space. Values hardly ever
    // hold one: they are looked for first, with the library's fast byte search.
    const std::size_t start = out.size();
    out.append(value);
    // An empty view may hold a null pointer, which memchr must not be given, so emptiness is
    // tested first.
    if (!value.empty() && (std::memchr(value.data(), '\r', value.size()) != nullptr ||
                           std::memchr(value.data(), '\n', value.size()) != nullptr)) {
        for (std::size_t i = start; i < out.size(); ++i) {
            if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
        }
    }
    out.append("\r\n");
}

// The entries in name order, equal names in the order added. A handler sets a handful of
// headers, so an insertion sort over a small array on the stack serves without allocating.
void appendSortedHeaders(std::string& out, std::span<const HeaderMap::Entry> entries) {
    constexpr std::size_t kOnStack = 16;
    const auto before = [](const HeaderMap::Entry* a, const HeaderMap::Entry* b) { return a->first < b->first; };
    // Beyond 16 entries the pointers go to the heap. The sort has to be a stable one there, or
    // equal names could change places.
    if (entries.size() > kOnStack) {
        std::vector<const HeaderMap::Entry*> sorted;
        sorted.reserve(entries.size());
        for (const HeaderMap::Entry& e : entries) sorted.push_back(&e);
        std::stable_sort(sorted.begin(), sorted.end(), before);
        for (const HeaderMap::Entry* e : sorted) appendHeaderLine(out, e->first, e->second);
        return;
    }
    const HeaderMap::Entry* sorted[kOnStack];
    std::size_t count = 0;
    for (const HeaderMap::Entry& e : entries) {
        std::size_t at = count++;
        // The strict comparison stops at an equal name, so a later entry lands behind it. For b,
        // a, b the a moves in front of the first b, and the second b stays last.
        while (at > 0 && before(&e, sorted[at - 1])) {
            sorted[at] = sorted[at - 1];
            --at;
        }
        sorted[at] = &e;
    }
    for (std::size_t i = 0; i < count; ++i) appendHeaderLine(out, sorted[i]->first, sorted[i]->second);
}

bool parseLength(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12x" stops at the x, "-1" is negative and an overflow sets
    // the error code, so all three fail. `value` may have been written even then; use it only
    // after true.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= 0;
}

}  // namespace

bool bodyAllowedForStatus(int code) {
    if (code >= 100 && code <= 199) return false;
    return code != 204 && code != 304;
}

// headers_ is bound to ownHeaders_ here. That member is declared before headers_, and the
// constructor body that clears the set runs after both exist.
ResponseWriter::ResponseWriter(const Request& request, std::string& out, std::string& bodyBuffer)
    : ResponseWriter(request, out, bodyBuffer, ownHeaders_) {}

ResponseWriter::ResponseWriter(const Request& request, std::string& out, std::string& bodyBuffer, HeaderMap& headers)
    : request_(request), out_(out), bodyBuffer_(bodyBuffer), headers_(headers), isHead_(request.method == "HEAD") {
    // out_ is not cleared: the response is appended to whatever it already holds.
    bodyBuffer_.clear();
    headers_.clear();
}

HeaderMap& ResponseWriter::header() {
    if (statusFixed_) {
        // Emptied on each call, so that one late change is not seen by the next.
        discarded_.clear();
        return discarded_;
    }
    return headers_;
}

void ResponseWriter::setStatus(int code) {
    // Tested before the range, so an invalid code in a later call is ignored instead of throwing.
    if (statusFixed_) return;
    if (code < 100 || code > 999) throw ProgramFault("invalid status code " + std::to_string(code));
    status_ = code;
    statusFixed_ = true;
    // The handler's length is read at this moment and decides the framing later. A malformed one
    // is removed and contentLength_ stays -1, as if none had been named.
    if (headers_.has("Content-Length")) {
        std::int64_t value = 0;
        if (parseLength(headers_.get("Content-Length"), value)) {
            contentLength_ = value;
        } else {
            headers_.remove("Content-Length");
        }
    }
}

bool ResponseWriter::write(std::string_view bytes) {
    if (!statusFixed_) setStatus(200);
    if (!bodyAllowedForStatus(status_)) return false;
    // The body buffer behaves like a buffered writer: a write that does not fit flushes what is
    // buffered; a write larger than the empty buffer passes straight through.
    while (bytes.size() > kBodyBufferSize - bodyBuffer_.size()) {
        // With 2000 bytes buffered, a write of 5000 first fills the 48 left and flushes 2048; the
        // remaining 4952 then find the buffer empty and go straight out. A write of exactly 2048
        // into an empty buffer fits and stays there, so its length can still be counted.
        if (bodyBuffer_.empty()) {
            emitBody(bytes);
            return true;
        }
        std::size_t room = kBodyBufferSize - bodyBuffer_.size();
        bodyBuffer_.append(bytes.substr(0, room));
        bytes.remove_prefix(room);
        flushBodyBuffer();
    }
    bodyBuffer_.append(bytes);
    return true;
}

void ResponseWriter::setBodySource(std::unique_ptr<BodySource> source) {
    if (!statusFixed_) setStatus(200);
    // The source is dropped here when no body may follow; for HEAD the handler's Content-Length
    // still goes out with the head.
    if (!bodyAllowedForStatus(status_) || isHead_) return;
    bodySource_ = std::move(source);
}

void ResponseWriter::setFileRegion(SharedFd file, std::int64_t offset, std::int64_t length) {
    if (!statusFixed_) setStatus(200);
    if (!bodyAllowedForStatus(status_) || isHead_) return;
    bodySource_ = std::make_unique<FileRegionSource>(std::move(file), offset, length);
}

std::unique_ptr<BodySource> ResponseWriter::takeBodySource() { return std::move(bodySource_); }

void ResponseWriter::flushBodyBuffer() {
    if (bodyBuffer_.empty()) return;
    emitBody(bodyBuffer_);
    bodyBuffer_.clear();
}

void ResponseWriter::emitBody(std::string_view block) {
    // A block leaving before the handler is done says nothing about the total length, so it serves
    // only for sniffing the type.
    if (!headSent_) finishHead(block, false);
    // An empty block written as a chunk would read "0", CRLF, CRLF, which is the end of a chunked
    // body, so it must not get through.
    if (isHead_ || block.empty()) return;
    if (chunked_) {
        appendChunkSize(out_, block.size());
        out_.append("\r\n");
        out_.append(block);
        out_.append("\r\n");
    } else {
        out_.append(block);
    }
}

void ResponseWriter::finish() {
    if (!statusFixed_) setStatus(200);
    // The buffered body leaves framed like any other block (chunked when the handler named a
    // Transfer-Encoding).
    if (!headSent_) finishHead(bodyBuffer_, true);
    // Only after the head: emitBody() would otherwise write it as if the handler were still
    // running, and the counted length would be lost.
    flushBodyBuffer();
    if (chunked_) out_.append("0\r\n\r\n");
}

void ResponseWriter::finishHead(std::string_view firstBlock, bool handlerDone) {
    headSent_ = true;
    const bool bodyAllowed = bodyAllowedForStatus(status_);
    const bool hasTransferEncoding = headers_.has("Transfer-Encoding");

    std::string_view addedType;
    bool addLength = false;
    // The whole body is in firstBlock, so its size is the length: 12 bytes give 12 and an empty
    // GET gives 0. A HEAD without any bytes gets no length, because the handler may have left the
    // body out and 0 could be untrue.
    if (handlerDone && !hasTransferEncoding && bodyAllowed && contentLength_ < 0 &&
        (!isHead_ || !firstBlock.empty())) {
        contentLength_ = static_cast<std::int64_t>(firstBlock.size());
        addLength = true;
    }
    if (bodyAllowed) {
        // Encoded bytes would reveal the encoding rather than the content, so they are not
        // sniffed.
        if (!headers_.has("Content-Type") && headers_.get("Content-Encoding").empty() &&
            !hasTransferEncoding && !firstBlock.empty()) {
            addedType = sniffContentType(firstBlock);
        }
    } else {
        headers_.remove("Content-Length");
        headers_.remove("Transfer-Encoding");
        if (status_ == 304) headers_.remove("Content-Type");
    }

    // Persistence.
    const bool knownLength = contentLength_ >= 0;
    std::string_view addedConnection;
    const bool wantsClose = request_.headerHasToken("Connection", "close");
    closeAfter_ = forceClose_;
    if (!request_.atLeast11()) {
        const bool wantsKeepAlive = request_.headerHasToken("Connection", "keep-alive");
        // An HTTP/1.0 connection stays open only if the client asked for it and can tell where the
        // response ends without a close.
        if (wantsKeepAlive && !wantsClose && (isHead_ || knownLength || !bodyAllowed)) {
            if (!headers_.has("Connection")) addedConnection = "keep-alive";
        } else {
            closeAfter_ = true;
        }
    } else if (wantsClose) {
        closeAfter_ = true;
    }
    if (headers_.get("Connection") == "close") closeAfter_ = true;

    // Framing of an open length.
    std::string_view addedTransferEncoding;
    if (isHead_ || !bodyAllowed) {
        // no body follows
    } else if (knownLength) {
        // A known length wins over a Transfer-Encoding from the handler, so the two are not sent
        // together.
        headers_.remove("Transfer-Encoding");
    } else if (request_.atLeast11()) {
        chunked_ = true;
        addedTransferEncoding = "chunked";
        headers_.remove("Transfer-Encoding");
    } else {
        // HTTP/1.0 has no chunks; the end of the connection marks the end of the body.
        closeAfter_ = true;
        headers_.remove("Transfer-Encoding");
    }
    // A close overrides a Connection value without that token, including the "keep-alive" chosen
    // above. HTTP/1.0 closes by default, so there the word is sent only for a forced close.
    if (closeAfter_ && !headerValueHasToken(headers_.get("Connection"), "close")) {
        headers_.remove("Connection");
        addedConnection = request_.atLeast11() || forceClose_ ? "close" : "";
    }

    out_.append(request_.atLeast11() ? "HTTP/1.1 " : "HTTP/1.0 ");
    appendDecimal(out_, status_);
    out_.push_back(' ');
    std::string_view reason = statusText(status_);
    // A code without a phrase still gets text: 299 becomes "299 status code 299".
    if (reason.empty()) {
        out_.append("status code ");
        appendDecimal(out_, status_);
    } else {
        out_.append(reason);
    }
    out_.append("\r\n");

    // Handler headers in name order, the server's own after them.
    appendSortedHeaders(out_, headers_.entries());

    if (!addedType.empty()) appendHeaderLine(out_, "Content-Type", addedType);
    if (!addedConnection.empty()) appendHeaderLine(out_, "Connection", addedConnection);
    if (!addedTransferEncoding.empty()) appendHeaderLine(out_, "Transfer-Encoding", addedTransferEncoding);
    if (!headers_.has("Date")) {
        const HttpDateText date = request_.date ? *request_.date
                                                : httpDateText(std::chrono::system_clock::to_time_t(
                                                      std::chrono::system_clock::now()));
        appendHeaderLine(out_, "Date", date.view());
    }
    // Only a length counted here is added; one named by the handler is already among the sorted
    // headers.
    if (addLength) {
        out_.append("Content-Length: ");
        appendDecimal(out_, contentLength_);
        out_.append("\r\n");
    }
    out_.append("\r\n");
}

}  // namespace defview

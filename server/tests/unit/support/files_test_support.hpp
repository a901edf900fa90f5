#pragma once

// Shared by the file responder's unit tests: a scratch folder, a way to run a handler into a
// string, and a capture of the process log.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "reads/serving_context.hpp"
#include "routing/handler.hpp"
#include "temp_dir.hpp"

namespace defview::testing {

using TempDir = test_support::TempDir;

// Runs the test in another working directory and goes back afterwards.
class WorkingDirectory {
public:
    // The old directory is saved before the body changes it. If the change throws, nothing has
    // moved and there is nothing to restore.
    explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

struct Answer {
    // Stays 0 when the output has no complete status line.
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // buffered bytes, then the streamed body read back from its file pieces
    bool streamed = false;

    // Names match by exact case, and the first of several equal names wins. An absent header gives
    // nullopt, which differs from an empty value.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) return value;
        }
        return std::nullopt;
    }
};

struct Call {
    std::string method = "GET";
    std::string path;
    std::string rawQuery;
    std::vector<std::pair<std::string, std::string>> fields;
    // A serving thread's context the request is served in, alone in a pass of its own; a fresh
    // one when none is named.
    ServingContext* serving = nullptr;
};

inline std::string readPieces(BodySource& source) {
    std::string body;
    BodyPiece piece;
    while (source.next(piece)) {
        if (piece.fd < 0) {
            body.append(piece.bytes);
            continue;
        }
        // pread takes an explicit offset and leaves the file position alone, so pieces may share a
        // descriptor.
        std::string chunk(static_cast<std::size_t>(piece.length), '\0');
        ssize_t n = ::pread(piece.fd, chunk.data(), chunk.size(), static_cast<off_t>(piece.offset));
        // A short read trims the chunk and a failed one empties it, so lost bytes show as a
        // shorter body instead of zero padding.
        chunk.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        body.append(chunk);
    }
    return body;
}

// A request served in `context`, read after everything kept there.
inline Request requestIn(ServingContext& context) {
    Request request;
    request.serving = &context;
    request.readStamp = context.passCache.noteRequestBytesRead();
    return request;
}

inline Answer run(const Handler& handler, const Call& call) {
    Request request;
    request.method = call.method;
    request.target = call.path;
    request.path = call.path;
    request.rawQuery = call.rawQuery;
    request.hasQuery = !call.rawQuery.empty();
    for (const auto& [name, value] : call.fields) request.fields.push_back(HeaderField{name, value});
    ServingContext fresh;
    ServingContext& context = call.serving != nullptr ? *call.serving : fresh;
    request.serving = &context;
    request.readStamp = context.passCache.noteRequestBytesRead();
    std::string out;
    std::string bodyBuffer;
    ResponseWriter writer(request, out, bodyBuffer);
    handler(writer, request);
    writer.finish();
    context.endPass();

    Answer answer;
    std::size_t headEnd = out.find("\r\n\r\n");
    std::string_view head = std::string_view(out).substr(0, headEnd);
    answer.body = out.substr(headEnd == std::string::npos ? out.size() : headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    if (statusLine.size() >= 12) answer.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    while (lineEnd != std::string_view::npos) {
        head.remove_prefix(lineEnd + 2);
        lineEnd = head.find("\r\n");
        std::string_view line = head.substr(0, lineEnd);
        std::size_t colon = line.find(": ");
        if (colon != std::string_view::npos) {
            answer.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        }
    }
    if (std::unique_ptr<BodySource> source = writer.takeBodySource()) {
        answer.streamed = true;
        answer.body += readPieces(*source);
    }
    return answer;
}

inline Answer get(const Handler& handler, std::string path, std::string rawQuery = "") {
    Call call;
    call.path = std::move(path);
    call.rawQuery = std::move(rawQuery);
    return run(handler, call);
}

// Collects what the process log writes to standard error while it lives.
class LogCapture {
public:
    // Standard error is duplicated before being redirected, since dup2 would otherwise drop the
    // only handle to it.
    LogCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "defview-log-XXXXXX").string();
        fd_ = ::mkstemp(pattern.data());
        path_ = pattern;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd_, STDERR_FILENO);
    }
    ~LogCapture() {
        restore();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A copy would restore and close the same descriptors a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line written so far, with the date and time in front of each removed.
    std::vector<std::string> lines() const {
        // Opens the file separately, so reading does not move the position at which the log
        // writes.
        std::ifstream in(path_, std::ios::binary);
        std::vector<std::string> result;
        std::string line;
        while (std::getline(in, line)) {
            // "YYYY/MM/DD hh:mm:ss " is 20 bytes.
            result.push_back(line.size() >= 20 ? line.substr(20) : line);
        }
        return result;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Makes a repeated call do nothing.
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

}  // namespace defview::testing

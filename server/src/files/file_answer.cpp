#include "files/file_answer.hpp"

#include <string>

#include "base/text.hpp"
#include "core/http_date.hpp"
#include "core/fixed_answers.hpp"
#include "core/sniff.hpp"
#include "files/conditional.hpp"
#include "files/directory_listing.hpp"
#include "files/extension_table.hpp"
#include "files/range_selection.hpp"

namespace defview {

namespace {

constexpr std::size_t kSniffLength = 512;

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The first bytes of the file, for sniffing; a read failure ends them early.
std::string readSniffBytes(File& file) {
    std::string bytes(kSniffLength, '\0');
    std::size_t filled = 0;
    while (filled < kSniffLength) {
        Result<std::size_t> got = file.read(bytes.data() + filled, kSniffLength - filled);
        if (!got.ok() || got.value() == 0) break;
        filled += got.value();
    }
    bytes.resize(filled);
    return bytes;
}

// The index page the file system opened along with the directory, when it is a plain file,
// else the page opened now.
Result<File> openIndexPage(const FileSystemInterface& fileSystem, File& directory, const std::string& indexName) {
    if (std::unique_ptr<File> kept = directory.takeIndexPage()) {
        Result<FileStatus> status = kept->status();
        if (status.ok() && !status.value().isDirectory) return std::move(*kept);
    }
    return fileSystem.open(indexName);
}

}  // namespace

void setLastModified(ResponseWriter& writer, FileTime modified) {
    if (!modified.isSet()) return;
    writer.header().set("Last-Modified", formatHttpDate(static_cast<std::time_t>(modified.seconds)));
}

std::string redirectReference(std::string_view name, bool directory) {
    std::string encoded;
    encoded.reserve(name.size() + 4);
    for (char c : name) {
        if (c == '%' || c == '?' || c == '#') {
            appendPercentByte(encoded, static_cast<unsigned char>(c), HexCase::upper);
        } else {
            encoded.push_back(c);
        }
    }
    if (!directory) return "../" + encoded;
    // A colon before any slash would make the reference read as a URL of that scheme.
    const std::size_t colon = encoded.find(':');
    if (colon != std::string::npos && encoded.find('/') > colon) encoded.insert(0, "./");
    encoded.push_back('/');
    return encoded;
}

void sendRelativeRedirect(ResponseWriter& writer, const Request& request, std::string_view target) {
    std::string location(target);
    if (!request.rawQuery.empty()) location.append("?").append(request.rawQuery);
    writer.header().set("Location", location);
    writer.setStatus(301);
}

void sendFileFailure(ResponseWriter& writer, const FileFailure& failure) {
    switch (failure.kind) {
        case FailureKind::notFound:
            sendError(writer, "404 page not found", 404);
            return;
        case FailureKind::permissionDenied:
            sendError(writer, "403 Forbidden", 403);
            return;
        case FailureKind::other:
            sendError(writer, "500 Internal Server Error", 500);
            return;
    }
}

void sendContent(ResponseWriter& writer, const Request& request, std::string_view name, FileTime modified,
                 std::int64_t size, File& file) {
    setLastModified(writer, modified);
    PreconditionOutcome preconditions = evaluatePreconditions(writer, request, modified);
    if (preconditions.answered) return;

    std::string type(lookupExtensionType(extensionOf(name)));
    if (type.empty()) {
        type = sniffContentType(readSniffBytes(file));
        if (!file.seek(0).ok()) {
            sendError(writer, "seeker can't seek", 500);
            return;
        }
    }
    writer.header().set("Content-Type", type);

    RangeSelection selection = selectRanges(writer, preconditions.rangeValue, size, type, file.takeFd());
    if (selection.answered) return;
    writer.header().set("Accept-Ranges", "bytes");
    writer.header().set("Content-Length", std::to_string(selection.length));
    writer.setStatus(selection.status);
    if (request.method != "HEAD") writer.setBodySource(std::move(selection.body));
}

void sendFileAnswer(ResponseWriter& writer, const Request& request, const FileSystemInterface& fileSystem,
                    std::string_view name, bool canonicalRedirects, std::string_view requestPath) {
    if (endsWith(requestPath, "/index.html")) {
        sendRelativeRedirect(writer, request, "./");
        return;
    }
    Result<File> opened = fileSystem.open(name);
    if (!opened.ok()) {
        sendFileFailure(writer, opened.failure());
        return;
    }
    File file = std::move(opened.value());
    Result<FileStatus> status = file.status();
    if (!status.ok()) {
        sendFileFailure(writer, status.failure());
        return;
    }
    FileStatus info = status.value();
    const bool slashEnded = endsWith(requestPath, "/");

    if (canonicalRedirects) {
        if (info.isDirectory && !slashEnded) {
            sendRelativeRedirect(writer, request, redirectReference(pathBase(requestPath), true));
            return;
        }
        if (!info.isDirectory && slashEnded) {
            sendRelativeRedirect(writer, request, redirectReference(pathBase(requestPath), false));
            return;
        }
    }

    if (info.isDirectory) {
        if (!slashEnded) {
            sendRelativeRedirect(writer, request, redirectReference(pathBase(requestPath), true));
            return;
        }
        std::string indexName(name);
        if (endsWith(indexName, "/")) indexName.pop_back();
        indexName.append("/index.html");
        Result<File> index = openIndexPage(fileSystem, file, indexName);
        if (index.ok()) {
            Result<FileStatus> indexStatus = index.value().status();
            if (indexStatus.ok()) {
                file = std::move(index.value());
                info = indexStatus.value();
            }
        }
    }

    if (info.isDirectory) {
        if (checkIfModifiedSince(request, info.modified) == Condition::isFalse) {
            sendNotModified(writer);
            return;
        }
        setLastModified(writer, info.modified);
        sendDirectoryListing(writer, request, file);
        return;
    }
    sendContent(writer, request, info.name, info.modified, info.size, file);
}

}  // namespace defview

/*
 * Turns a request for a name in a file tree into a finished reply. lookupReply opens the name,
 * settles redirects, puts the index page in a directory's place where one opens, and ends in a
 * listing or in contentReply. Each step takes the Reply by value and returns the one to go on
 * with, so a refusal or redirect simply takes its place. Nothing is written until sendFileAnswer
 * passes the result to writeReply.
 */
#include "files/file_answer.hpp"

#include <string>
#include <utility>

#include "base/text.hpp"
#include "files/conditional.hpp"
#include "files/directory_listing.hpp"
#include "files/extension_table.hpp"
#include "files/range_step.hpp"
#include "files/reply_writer.hpp"
#include "http/path_text.hpp"
#include "http/sniff.hpp"
#include "reads/request_reads.hpp"

namespace defview {

namespace {

constexpr std::size_t kSniffLength = 512;

// Starts at the last dot and keeps it: "a.tar.gz" gives ".gz", "README" gives an empty view.
std::string_view extensionOf(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// A request for a directory's index page by its name is sent to the directory.
bool namesIndexPage(std::string_view requestPath) {
    // The part before the page name must end in a slash, so "/a/index.html" matches and
    // "/a/myindex.html" does not.
    return requestPath.ends_with(kIndexPage) &&
           requestPath.substr(0, requestPath.size() - kIndexPage.size()).ends_with('/');
}

// The first bytes of the file, for sniffing; a read failure ends them early.
std::string readSniffBytes(File& file) {
    std::string bytes(kSniffLength, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, hence the loop. A 100-byte file ends it at
    // the zero-length read, and the resize drops the 412 padding NULs before they can be sniffed.
    while (filled < kSniffLength) {
        FileResult<std::size_t> got = file.read(bytes.data() + filled, kSniffLength - filled);
        if (!got.ok() || got.value() == 0) break;
        filled += got.value();
    }
    bytes.resize(filled);
    return bytes;
}

// The index page the tree opened along with the directory, when it is a plain file, else the
// page opened now.
FileResult<File> openIndexPage(const Request& request, const FileTree& tree, std::optional<File> opened,
                               std::string_view directoryName) {
    // A page whose status fails, or that is a directory, is passed over and the name is opened
    // afresh.
    if (opened) {
        FileResult<FileStatus> status = opened->status();
        if (status.ok() && !status.value().isDirectory) return std::move(*opened);
    }
    FileResult<FileTree::Opened> page = tree.open(request, indexPageName(directoryName));
    if (!page.ok()) return page.error();
    return std::move(page.value().file);
}

// The type step: the extension's type, else the type sniffed from the first bytes.
Reply withContentType(Reply reply, const FileStatus& info, File& file) {
    std::string_view type = lookupExtensionType(extensionOf(info.name));
    // Declared outside the branch because `type` may point into it until the header is set.
    std::string sniffed;
    if (type.empty()) {
        sniffed = sniffContentType(readSniffBytes(file));
        // Sniffing moved the read position, so it is put back to the start; if that fails, the
        // reply becomes a 500.
        if (!file.seek(0).ok()) return refusedReply(std::move(reply), "seeker can't seek", 500);
        type = sniffed;
    }
    reply.headers.set("Content-Type", type);
    return reply;
}

}  // namespace

Reply lookupReply(const Request& request, const FileLookup& lookup, Reply start) {
    const std::string_view requestPath = lookup.requestPath;
    // Decided before anything is opened, so the redirect goes out even when no such page exists.
    // From "/a/index.html", "./" leads to "/a/".
    if (namesIndexPage(requestPath)) return redirectReply(request, "./", std::move(start));
    FileResult<FileTree::Opened> opened = lookup.tree.open(request, lookup.name);
    if (!opened.ok()) return failureReply(opened.error(), std::move(start));
    File file = std::move(opened.value().file);
    FileResult<FileStatus> status = file.status();
    if (!status.ok()) return failureReply(status.error(), std::move(start));
    FileStatus info = std::move(status.value());
    const bool slashEnded = requestPath.ends_with('/');

    // Here a directory asked for as "/x/a" is sent to "a/", and a file asked for as "/x/a.txt/" is
    // sent to "../a.txt".
    if (lookup.slashes == Slashes::canonical) {
        if (info.isDirectory && !slashEnded) {
            return redirectReply(request, redirectReference(pathBase(requestPath), true), std::move(start));
        }
        if (!info.isDirectory && slashEnded) {
            return redirectReply(request, redirectReference(pathBase(requestPath), false), std::move(start));
        }
    }

    if (info.isDirectory) {
        // Needed for Slashes::asSent too: relative links in an index page or listing resolve
        // against the request path, and without the final slash they would miss the directory.
        if (!slashEnded) {
            return redirectReply(request, redirectReference(pathBase(requestPath), true), std::move(start));
        }
        // Failing to open the page or get its status is not an error: `file` and `info` then still
        // describe the directory. On success both are replaced together, since the code below
        // relies on them matching.
        FileResult<File> index = openIndexPage(request, lookup.tree, std::move(opened.value().indexPage), lookup.name);
        if (index.ok()) {
            FileResult<FileStatus> indexStatus = index.value().status();
            if (indexStatus.ok()) {
                file = std::move(index.value());
                info = std::move(indexStatus.value());
            }
        }
    }

    if (info.isDirectory) {
        // Checked before the listing is made, so a 304 never reads the directory.
        if (checkIfModifiedSince(request, info.modified) == Condition::isFalse) {
            return notModifiedReply(std::move(start));
        }
        Reply listing = std::move(start);
        setLastModified(listing.headers, info.modified);
        return listingReply(request, file, std::move(listing));
    }
    return contentReply(request, info, file, std::move(start));
}

// The caller must have ruled out directories, as nothing here checks for one.
Reply openedFileReply(const Request& request, std::string_view requestPath, File file, Reply start) {
    if (namesIndexPage(requestPath)) return redirectReply(request, "./", std::move(start));
    FileResult<FileStatus> status = file.status();
    if (!status.ok()) return failureReply(status.error(), std::move(start));
    return contentReply(request, status.value(), file, std::move(start));
}

// The name "50%?" as a directory gives "50%25%3F/". A file's reference needs no scheme guard
// because it already begins with "../".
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
    guardSchemeLikeStart(encoded);
    encoded.push_back('/');
    return encoded;
}

Reply contentReply(const Request& request, const FileStatus& info, File& file, Reply start) {
    Reply reply = applyConditionals(request, info, wholeFileReply(info, std::move(start)));
    // The type is looked for only when the file is still to be sent: sniffing reads it.
    if (sendsWholeFile(reply)) reply = withContentType(std::move(reply), info, file);
    // Ranges come after the type step because each part of a multipart body repeats the
    // Content-Type.
    reply = applyRanges(request, info, std::move(reply));
    // The body is read when the reply is written, after lookupReply's own File has gone out of
    // scope, so the reply takes the handle along.
    reply.file = file.handle();
    return reply;
}

void sendFileAnswer(ResponseWriter& writer, const Request& request, const FileLookup& lookup) {
    writeReply(writer, lookupReply(request, lookup, startReply(writer)));
}

}  // namespace defview

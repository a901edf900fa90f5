// The reply value: refusals, redirects, the whole-file reply, and the file it owns.

#include "files/reply.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "files/reply_writer.hpp"
#include "http/response_writer.hpp"
#include "reply_printer.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

TEST(Reply, FailuresAndRefusals) {
    struct Case {
        FailureKind kind;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {FailureKind::notFound, 404, "404 page not found\n"},
        {FailureKind::permissionDenied, 403, "403 Forbidden\n"},
        {FailureKind::other, 500, "500 Internal Server Error\n"},
    };
    // Each kind of failure has a fixed status and text. No Last-Modified is sent, as there is no
    // file whose time it could give.
    for (const Case& c : cases) {
        Reply reply = failureReply(FileFailure{c.kind, 0, "open", {}}, {});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body.kind, ReplyBody::Kind::text);
        EXPECT_EQ(reply.body.text, c.body);
        EXPECT_FALSE(reply.headers.has("Last-Modified"));
    }
    FileStatus file;
    file.size = 10;
    file.modified = {784111777, 0};
    Reply whole = wholeFileReply(file, {});
    whole.headers.set("Content-Type", "application/json");
    whole.headers.set("Accept-Ranges", "bytes");
    // The refusal starts from a reply already prepared for the file. It keeps Last-Modified,
    // replaces the JSON type with plain text and drops Accept-Ranges. The length goes back to -1
    // instead of the file's 10, since the body is now the message with a newline added.
    Reply refusal = refusedReply(whole, "no", 416);
    EXPECT_EQ(refusal.headers.get("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(refusal.headers.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(refusal.headers.has("Accept-Ranges"));
    EXPECT_EQ(refusal.length, -1);
    EXPECT_EQ(refusal.body.text, "no\n");
}

TEST(Reply, RedirectKeepsTheTargetAndTheRawQuery) {
    Request request;
    // With an empty query no question mark is added, and the escaped target is passed on as it is.
    EXPECT_EQ(redirectReply(request, "a%20b/", {}).headers.get("Location"), "a%20b/");
    // The query must stay raw: %41 is not decoded to A on its way into Location.
    request.rawQuery = "x=%41";
    Reply reply = redirectReply(request, "../b", {});
    EXPECT_EQ(reply.status, 301);
    EXPECT_EQ(reply.headers.get("Location"), "../b?x=%41");
}

TEST(Reply, TheReplyOwnsTheFileItsBodyIsStreamedFrom) {
    test_support::TempDir dir;
    const std::string path = dir.write("f", "0123456789").string();
    FileStatus file;
    file.size = 10;
    Reply reply = wholeFileReply(file, {});
    reply.file = SharedFd(UniqueFd(::open(path.c_str(), O_RDONLY)));
    ASSERT_TRUE(reply.file.valid());
    // The number is noted before the reply is moved away, to show later that the body reads from
    // this same descriptor and not from a reopened file.
    const int fd = reply.file.get();
    EXPECT_EQ(Reply(reply), reply) << "a copy holds the same file";

    Request request;
    request.method = "GET";
    std::string out;
    std::string bodyBuffer;
    std::unique_ptr<BodySource> body;
    {
        // The writer lives only in this block, while the strings it fills and the body are
        // declared outside it. The body source has to be taken before the block ends.
        ResponseWriter writer(request, out, bodyBuffer);
        writeReply(writer, std::move(reply));
        writer.finish();
        body = writer.takeBodySource();
    }
    // The reply is gone; its file lives on in the body, open.
    ASSERT_NE(body, nullptr);
    BodyPiece piece;
    ASSERT_TRUE(body->next(piece));
    EXPECT_EQ(piece.fd, fd);
    EXPECT_EQ(piece.length, 10);
    char byte = 0;
    // Reading the last byte by its offset proves that the descriptor is still open, and does not
    // depend on a file position.
    EXPECT_EQ(::pread(piece.fd, &byte, 1, 9), 1);
    EXPECT_EQ(byte, '9');
}

}  // namespace
}  // namespace defview

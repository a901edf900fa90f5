// The pass cache: the freshness rule, the reads of requests shared through it, and the answers kept
// on them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/unique_fd.hpp"
#include "http/request.hpp"
#include "reads/pass_cache.hpp"
#include "reads/request_reads.hpp"
#include "reads/serving_context.hpp"
#include "serving/answer_memo.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

// Each row takes two stamps, one for the request and one for the open, and varies which comes
// first and whether the pass ends in between. The cached open may be handed out only if the
// request was read before it and the pass still runs; either condition failing alone is enough for
// a null result.
TEST(PassCache, FreshnessRule) {
    struct Case {
        const char* name;
        bool requestReadBeforeTheOpen;
        bool samePass;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"read before, same pass", true, true, true},
        {"read after, same pass", false, true, false},
        {"read before, later pass", true, false, false},
        {"read after, later pass", false, false, false},
    };
    for (const Case& c : cases) {
        PassCache cache;
        std::uint64_t requestRead = 0;
        if (c.requestReadBeforeTheOpen) requestRead = cache.noteRequestBytesRead();
        // A failed open will do here, since only the lookup is under test and no descriptor has to
        // be made. It gets a stamp of its own, so the request's stamp falls clearly before or
        // after it.
        cache.keepOpen(cache.noteRequestBytesRead(), "a", SharedOpen{ENOENT, {}, {}});
        // Exactly one of the two guarded calls runs in each row, so requestRead is always set
        // before the lookup.
        if (!c.requestReadBeforeTheOpen) requestRead = cache.noteRequestBytesRead();
        if (!c.samePass) cache.endPass();
        EXPECT_EQ(cache.findOpen(requestRead, "a") != nullptr, c.shared) << c.name;
    }
}

// One serving context with the requests made from it, so that they all meet in the same pass
// cache.
struct Served {
    ServingContext context;
    // The request keeps a plain pointer to the context, so this object must outlive its requests
    // and must not be moved meanwhile. The caller passes the stamp in, and by that decides on
    // which side of an open the request falls.
    Request request(std::uint64_t readStamp) {
        Request request;
        request.serving = &context;
        request.readStamp = readStamp;
        return request;
    }
};

TEST(RequestReads, AnOpenIsSharedOnlyWithRequestsReadBeforeIt) {
    test_support::TempDir dir;
    const std::string path = dir.write("page.txt", "old").string();
    Served served;
    PassCache& cache = served.context.passCache;
    const Request first = served.request(cache.noteRequestBytesRead());
    // Both stamps are taken before the first open. The request read second then opens the file,
    // and the one read first may still share it: what counts is the order of read and open, not
    // the order among requests.
    const Request second = served.request(cache.noteRequestBytesRead());

    FileResult<File> opened = openForRequest(second, path);
    ASSERT_TRUE(opened.ok());
    FileResult<File> again = openForRequest(first, path);
    ASSERT_TRUE(again.ok());
    // Comparing the handles, not just the content, shows that the second call made no open of its
    // own.
    EXPECT_EQ(again.value().handle(), opened.value().handle());
    EXPECT_EQ(readWholeFile(again.value()).value(), "old");

    // Renamed over after the open: a request read now sees the new file.
    dir.write("page.tmp", "new");
    // A rename gives the name to another file and leaves the old one to whoever has it open. The
    // kept handle would therefore still read "old", and "new" can come only from an open made
    // afresh.
    std::filesystem::rename(dir.path() / "page.tmp", path);
    const Request third = served.request(cache.noteRequestBytesRead());
    FileResult<File> fresh = openForRequest(third, path);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(readWholeFile(fresh.value()).value(), "new");
}

// A piece is asked for by stamp, descriptor, offset and length. An empty result means the cache
// has nothing to give for that request, not that the file is empty.
TEST(PassCache, AFilePieceIsReadOncePerPassForTheRequestsThatShareTheOpen) {
    test_support::TempDir dir;
    const std::string path = dir.write("page.txt", "old page").string();
    Served served;
    PassCache& cache = served.context.passCache;
    const Request first = served.request(cache.noteRequestBytesRead());
    const Request second = served.request(cache.noteRequestBytesRead());
    FileResult<File> opened = openForRequest(second, path);
    ASSERT_TRUE(opened.ok());
    const int fd = opened.value().handle().get();
    // This first ask reads the disk and must come before the edit below, which would otherwise
    // already show in the piece.
    EXPECT_EQ(cache.filePiece(second.readStamp, fd, 0, 8), "old page");

    // Edited in place after the piece was read: the requests read before it still share it.
    dir.write("page.txt", "new page");
    // The same descriptor would now read "new page", so the old text can come only from the piece
    // in memory.
    EXPECT_EQ(cache.filePiece(first.readStamp, fd, 0, 8), "old page");
    // Bytes 4 to 7 of the eight held are "page", so a range inside the first piece is answered
    // with the right offset and length.
    EXPECT_EQ(cache.filePiece(first.readStamp, fd, 4, 4), "page");
    const Request late = served.request(cache.noteRequestBytesRead());
    // The descriptor and range are the ones already held; the stamp, taken after the open, is what
    // rules this request out.
    EXPECT_EQ(cache.filePiece(late.readStamp, fd, 0, 8), "");
    cache.endPass();
    // The stamp that was good a moment ago gets nothing once the pass is over.
    EXPECT_EQ(cache.filePiece(first.readStamp, fd, 0, 8), "");
    const Request next = served.request(cache.noteRequestBytesRead());
    // The new pass needs its own open before pieces can be asked for again, because pieces are
    // given only for opens the pass keeps.
    FileResult<File> reopened = openForRequest(next, path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(cache.filePiece(next.readStamp, reopened.value().handle().get(), 0, 8), "new page");
}

TEST(PassCache, PiecesThatAreNotKept) {
    test_support::TempDir dir;
    const std::string big(static_cast<std::size_t>(PassCache::kMaxPieceBytes), 'b');
    // Five pieces long, so that the overlapping ranges of the loop below all lie wholly inside the
    // file and none is refused for being cut short.
    dir.write("big", big + big + big + big + big);
    Served served;
    PassCache& cache = served.context.passCache;
    const Request request = served.request(cache.noteRequestBytesRead());
    FileResult<File> kept = openForRequest(request, dir / "big");
    ASSERT_TRUE(kept.ok());
    const int fd = kept.value().handle().get();
    // This open goes past the cache: the same file, but a descriptor the pass does not know.
    FileResult<File> notKept = openForReading(dir / "big");
    ASSERT_TRUE(notKept.ok());

    EXPECT_EQ(cache.filePiece(request.readStamp, notKept.value().handle().get(), 0, 4), "") << "not an open of the pass";
    EXPECT_EQ(cache.filePiece(request.readStamp, fd, 0, PassCache::kMaxPieceBytes + 1), "") << "larger than a piece";
    // The range starts two bytes before the end and asks for four. The two bytes that exist are
    // not returned as a short piece; the answer is empty.
    EXPECT_EQ(cache.filePiece(request.readStamp, fd, 5 * PassCache::kMaxPieceBytes - 2, 4), "") << "cut short on disk";
    // A pass holds at most its bound of piece bytes; the rest is read by each request itself.
    std::size_t held = 0;
    // Moving the offset by one byte makes every range a new one, so each counts in full although
    // they overlap. The loop stops when one more whole piece would pass the bound: with room for
    // three pieces it would ask at offsets 0, 1 and 2.
    for (std::int64_t offset = 0; held + PassCache::kMaxPieceBytes <= PassCache::kMaxPassPieceBytes; offset += 1) {
        ASSERT_EQ(cache.filePiece(request.readStamp, fd, offset, PassCache::kMaxPieceBytes).size(),
                  static_cast<std::size_t>(PassCache::kMaxPieceBytes));
        held += static_cast<std::size_t>(PassCache::kMaxPieceBytes);
    }
    // Offset 99 has to be a range the loop did not ask for, which holds while the bound is below
    // 100 pieces; a range already held would be answered.
    EXPECT_EQ(cache.filePiece(request.readStamp, fd, 99, PassCache::kMaxPieceBytes), "") << "beyond the pass's bound";
    // A full pass refuses new pieces but does not push out old ones, so the piece at offset 0 is
    // still there.
    EXPECT_EQ(cache.filePiece(request.readStamp, fd, 0, PassCache::kMaxPieceBytes).size(),
              static_cast<std::size_t>(PassCache::kMaxPieceBytes))
        << "a piece already held";
}

TEST(AnswerMemo, AnAnswerIsKeptForTheSameHeadDateAndOpensWithinThePass) {
    test_support::TempDir dir;
    const std::string path = dir.write("page.txt", "page").string();
    Served served;
    PassCache& cache = served.context.passCache;
    AnswerMemo memo;
    const Request request = served.request(cache.noteRequestBytesRead());
    // Starts the record of what this request reads. It must come before the open, because keep
    // goes by the reads made since then.
    cache.beginRequest();
    FileResult<File> opened = openForRequest(request, path);
    ASSERT_TRUE(opened.ok());
    // Read after the open but before the answer is kept. That it finds nothing below shows that
    // the age of the open decides, not the moment of keeping.
    const Request late = served.request(cache.noteRequestBytesRead());
    memo.keep(cache, request.readStamp, "GET /page.txt", "then", "HTTP/1.1 200 OK\r\n\r\n", false,
              FileRegion{opened.value().handle(), 0, 4});

    struct Case {
        const char* name;
        std::uint64_t readAt;
        const char* head;
        const char* date;
        bool found;
    };
    // Every row after the first differs from the kept answer in one thing only, so each miss has a
    // single cause.
    const std::vector<Case> cases = {
        {"the same", request.readStamp, "GET /page.txt", "then", true},
        {"another head", request.readStamp, "HEAD /page.txt", "then", false},
        {"another second", request.readStamp, "GET /page.txt", "now", false},
        {"read after the open", late.readStamp, "GET /page.txt", "then", false},
    };
    for (const Case& c : cases) {
        AnswerMemo::Replay replay;
        EXPECT_EQ(memo.find(cache, c.readAt, c.head, c.date, replay), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(replay.bytes, "HTTP/1.1 200 OK\r\n\r\n");
            // The body is replayed from the descriptor already open; length 4 is the whole of
            // "page".
            EXPECT_EQ(replay.region.file.get(), opened.value().handle().get());
            EXPECT_EQ(replay.region.length, 4);
        }
    }

    // An answer that read anything but a kept open is not kept.
    cache.beginRequest();
    ASSERT_TRUE(readFileForRequest(request, path).ok());
    // Stamp and pass are right and the read succeeded, so only the kind of read can keep this
    // answer out.
    memo.keep(cache, request.readStamp, "GET /other", "then", "x", false, {});
    AnswerMemo::Replay replay;
    EXPECT_FALSE(memo.find(cache, request.readStamp, "GET /other", "then", replay));

    // The cache and the memo end their pass together, as the memo's answers rest on opens of the
    // cache's pass.
    cache.endPass();
    memo.endPass();
    EXPECT_FALSE(memo.find(cache, request.readStamp, "GET /page.txt", "then", replay)) << "a later pass";
}

TEST(RequestReads, FailedOpensAndListingsAreSharedToo) {
    test_support::TempDir dir;
    dir.write("folder/a", "x");
    Served served;
    const Request request = served.request(served.context.passCache.noteRequestBytesRead());

    EXPECT_FALSE(openForRequest(request, dir / "missing").ok());
    // The file exists from here on, so the notFound below can come only from the failure kept by
    // the first call.
    dir.write("missing", "made after the failed open");
    FileResult<File> missing = openForRequest(request, dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FailureKind::notFound);

    FileResult<File> folder = openForRequest(request, dir / "folder");
    ASSERT_TRUE(folder.ok());
    ASSERT_EQ(readDirectoryForRequest(request, folder.value()).value().size(), 1u);
    dir.write("folder/b", "x");
    // The listing was kept with one entry before folder/b was made, so the request goes on seeing
    // the folder as it first read it.
    EXPECT_EQ(readDirectoryForRequest(request, folder.value()).value().size(), 1u);
    served.context.passCache.endPass();
    // The test still holds the same open folder; only the kept listing went with the pass, so the
    // folder is read again and both entries show.
    EXPECT_EQ(readDirectoryForRequest(request, folder.value()).value().size(), 2u);
}

// Low enough to use up quickly, yet it must leave room for kMaxOpensKept descriptors beside those
// the process already has open.
constexpr rlim_t kLowLimit = 64;

// Every descriptor free under the soft limit, opened (bounded by the limit).
std::vector<UniqueFd> takeFreeDescriptors() {
    std::vector<UniqueFd> taken;
    for (rlim_t i = 0; i < kLowLimit; ++i) {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        // A failed open is the sign that no descriptor is left.
        if (!fd) break;
        taken.push_back(std::move(fd));
    }
    return taken;
}

// The soft open-file limit of this process lowered for one test, and every descriptor under it
// taken but `spare`; the old limit comes back at the end.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(std::size_t spare) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        // Only the soft limit is changed. The hard limit stays as read, so the destructor can
        // raise the soft one again without privilege.
        rlimit low = old_;
        low.rlim_cur = kLowLimit;
        ::setrlimit(RLIMIT_NOFILE, &low);
        taken_ = takeFreeDescriptors();
        // Closing a descriptor makes its number free for the next open. If fewer than `spare` were
        // taken, all are given back and the loop stops.
        for (std::size_t i = 0; i < spare && !taken_.empty(); ++i) taken_.pop_back();
    }
    ~DescriptorsTaken() {
        taken_.clear();
        ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    // A copy would put the old limit back while the first object still counts on the low one.
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

private:
    rlimit old_{};
    std::vector<UniqueFd> taken_;
};

// An open that finds no descriptor free lets the pass give back the files it keeps and tries once
// more; a file a request still holds stays open, and the lack is not shared with later requests.
TEST(RequestReads, AnOpenShortOfDescriptorsTakesBackWhatThePassKeeps) {
    test_support::TempDir dir;
    // One file more than the pass keeps, so the last one needs a descriptor beyond those used by
    // the rest.
    for (std::size_t i = 0; i <= kMaxOpensKept; ++i) dir.write("f" + std::to_string(i), "content");
    Served served;
    PassCache& cache = served.context.passCache;
    const Request request = served.request(cache.noteRequestBytesRead());

    // Leaves exactly as many descriptors as the loop below uses up. It is declared after the
    // directory and the cache, so the old limit is back before they are destroyed.
    DescriptorsTaken taken(kMaxOpensKept);
    FileResult<File> held = openForRequest(request, dir / "f0");
    ASSERT_TRUE(held.ok());
    for (std::size_t i = 1; i < kMaxOpensKept; ++i) {
        // The result is dropped at once, which leaves the pass as the only holder of these files;
        // f0 alone is also held by the test.
        ASSERT_TRUE(openForRequest(request, dir / ("f" + std::to_string(i))).ok());
    }
    // This call goes past the cache and so cannot make the pass give anything back; its failure
    // proves the limit is reached.
    ASSERT_FALSE(openForReading(dir / "f0").ok()) << "every descriptor should be taken";

    const std::string last = dir / ("f" + std::to_string(kMaxOpensKept));
    FileResult<File> opened = openForRequest(request, last);
    ASSERT_TRUE(opened.ok()) << failureText(opened.error(), last);
    EXPECT_EQ(readWholeFile(opened.value()).value(), "content");
    // The descriptor of f0 was not closed under its holder when the pass gave back its files.
    EXPECT_EQ(readWholeFile(held.value()).value(), "content");

    // Every descriptor taken again, by holders the pass cannot make let go: the open fails, and
    // the request after it tries for itself.
    std::vector<UniqueFd> rest = takeFreeDescriptors();
    // The kept open of f1 was given back above, so this needs a new descriptor. The files still
    // open belong to `held`, `opened` or `rest`, and the second try finds none free either.
    FileResult<File> refused = openForRequest(request, dir / "f1");
    ASSERT_FALSE(refused.ok());
    // A lack of descriptors must not pass for a missing file.
    EXPECT_EQ(refused.error().kind, FailureKind::other);
    rest.clear();
    // The same request asks for the same path. Had the failure been kept, as that of a missing
    // file is, this would fail again.
    EXPECT_TRUE(openForRequest(request, dir / "f1").ok());
}

TEST(RequestReads, ARequestOfALaterPassReadsTheDiskAfresh) {
    test_support::TempDir dir;
    Served served;
    PassCache& cache = served.context.passCache;
    EXPECT_FALSE(openForRequest(served.request(cache.noteRequestBytesRead()), dir / "late").ok());
    cache.endPass();
    // Made after the failed open of the first pass, whose result must not reach the second
    // request.
    dir.write("late", "x");
    EXPECT_TRUE(openForRequest(served.request(cache.noteRequestBytesRead()), dir / "late").ok());
}

TEST(RequestReads, TheCatalogueIsSharedLikeTheReads) {
    Served served;
    PassCache& cache = served.context.passCache;
    const Request before = served.request(cache.noteRequestBytesRead());
    // The catalogue is shared in the middle: `before` was read ahead of it and may use it, `after`
    // was read later and gets null, as with an open.
    shareCatalogue(before, "built");
    const Request after = served.request(cache.noteRequestBytesRead());
    ASSERT_NE(sharedCatalogue(before), nullptr);
    EXPECT_EQ(*sharedCatalogue(before), "built");
    EXPECT_EQ(sharedCatalogue(after), nullptr);
    cache.endPass();
    EXPECT_EQ(sharedCatalogue(before), nullptr) << "a later pass";
}

}  // namespace
}  // namespace defview

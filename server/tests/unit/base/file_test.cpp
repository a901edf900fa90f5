// Open files: opening, whole-file reads, directory entries, shared descriptors, path bases.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "temp_dir.hpp"

namespace defview {
namespace {

TEST(File, OpenAndReadWholeFile) {
    test_support::TempDir dir;
    dir.write("plain.txt", "content");
    dir.mkdir("folder");
    // No process opens the other end of this FIFO, so an open for reading that waits for a writer
    // would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool opens;
        int readCode;  // errno of readWholeFile, 0 when it reads the content
        FailureKind kind;
    };
    // Opening and reading are judged apart: the folder opens, but reading it as a file gives
    // EISDIR. In the last row the length 11 keeps the zero byte and the x after it; cut at the
    // zero byte, the path would name the existing plain.txt and open.
    const std::vector<Case> cases = {
        {dir / "plain.txt", true, 0, FailureKind::other},
        {dir / "missing", false, ENOENT, FailureKind::notFound},
        {dir / "folder", true, EISDIR, FailureKind::other},
        {dir / "pipe", true, EINVAL, FailureKind::other},
        {dir / std::string("plain.txt\0x", 11), false, EINVAL, FailureKind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openForReading(c.path).ok(), c.opens) << c.path;
        FileResult<std::string> read = readWholeFile(c.path);
        if (c.readCode == 0) {
            ASSERT_TRUE(read.ok()) << c.path;
            EXPECT_EQ(read.value(), "content");
        } else {
            ASSERT_FALSE(read.ok()) << c.path;
            EXPECT_EQ(read.error().code, c.readCode) << c.path;
            EXPECT_EQ(read.error().kind, c.kind) << c.path;
        }
    }
}

TEST(File, DirectoryEntriesWithTheirOwnType) {
    test_support::TempDir dir;
    dir.write("folder/file", "x");
    dir.mkdir("folder/sub");
    // The target is relative to the link's own directory, so the link leads to folder/sub. It is
    // still expected without the slash, because an entry is described by its own type, not by that
    // of its target.
    ASSERT_EQ(::symlink("sub", (dir / "folder/link").c_str()), 0);
    FileResult<File> folder = openForReading(dir / "folder");
    ASSERT_TRUE(folder.ok());
    FileResult<std::vector<DirectoryEntry>> read = folder.value().readDirectory();
    ASSERT_TRUE(read.ok());
    std::vector<std::string> seen;
    for (const DirectoryEntry& entry : read.value()) seen.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    // The system gives directory entries in no fixed order, so they are sorted before comparing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"file", "link", "sub/"}));
    EXPECT_FALSE(openForReading(dir / "folder/file").value().readDirectory().ok());
}

TEST(File, HoldersOfOneDescriptorReadFromTheirOwnPositions) {
    test_support::TempDir dir;
    const std::string path = dir.write("f", "abcdef").string();
    FileResult<File> opened = openForReading(path);
    ASSERT_TRUE(opened.ok());
    // Both File objects now hold the same descriptor, without a second open.
    File other(opened.value().handle());
    char bytes[3] = {};
    ASSERT_EQ(opened.value().read(bytes, 3).value(), 3u);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    // The first holder has already read three bytes; getting "ab" here and not "de" shows that the
    // position belongs to the File, not to the descriptor.
    ASSERT_EQ(other.read(bytes, 2).value(), 2u);
    EXPECT_EQ(std::string(bytes, 2), "ab");
    opened.value().close();
    // Closing one holder leaves the descriptor open for the other, whose whole-file read goes on
    // from its position 2 and so gives "cdef".
    EXPECT_EQ(readWholeFile(other).value(), "cdef");
}

TEST(File, PathBase) {
    struct Case {
        const char* path;
        const char* base;
    };
    // Slashes at the end are dropped before the last part is taken, so "/a//" gives "a"; a path of
    // slashes alone gives "/", and an empty one ".".
    const std::vector<Case> cases = {
        {"", "."}, {"/", "/"}, {"///", "/"}, {"a", "a"}, {"a/b", "b"}, {"a/b/", "b"}, {"/a//", "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(pathBase(c.path), c.base) << c.path;
}

}  // namespace
}  // namespace defview

// A file route: the name it takes from the request path, and where on disk that name is.

#include "files/file_route.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace defview {
namespace {

TEST(FileRoute, NameAndLocalPath) {
    struct Case {
        const char* prefix;
        const char* folder;
        const char* fallback;
        FilePolicy policy;
        const char* requestPath;
        const char* name;
        const char* localPath;
    };
    const std::vector<Case> cases = {
        // The prefix comes off the front only: a "data/" further on is part of the name.
        {"/data/", "/srv/defs", "data/", FilePolicy::listings, "/data/data/a.json", "data/a.json",
         "/srv/defs/data/a.json"},
        {"/data/", "", "data/", FilePolicy::listings, "/data/x/", "x/", "data/x/"},
        {"/data/", "./srv//defs/", "data/", FilePolicy::listings, "/data/x/", "x/", "srv/defs/x"},
        {"/data/", "/srv/defs", "data/", FilePolicy::listings, "/data/", "", "/srv/defs"},
        // Files only: joined as they are.
        {"/docs/", "/m/", "../../../docs/", FilePolicy::regularFilesOnly, "/docs/g/a.md", "g/a.md", "/m//g/a.md"},
        {"/docs/", "", "../../../docs/", FilePolicy::regularFilesOnly, "/docs/g/", "g/", "../../../docs/g/"},
    };
    for (const Case& c : cases) {
        FileRoute route(c.prefix, c.folder, c.fallback, c.policy);
        EXPECT_EQ(route.nameOf(c.requestPath), c.name) << c.requestPath;
        EXPECT_EQ(route.localPath(c.requestPath), c.localPath) << c.folder << " " << c.requestPath;
    }
}

}  // namespace
}  // namespace defview

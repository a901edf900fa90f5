#include "http/entity_tags.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace defview {
namespace {

TEST(EntityTagList, IfNoneMatchAgainstTheCurrentTag) {
    const std::string current = "\"0123456789abcdef\"";
    struct Case {
        std::string list;
        TagListEnd end;
    };
    const std::vector<Case> cases = {
        {"", TagListEnd::exhausted},
        {current, TagListEnd::matched},
        {"W/" + current, TagListEnd::matched},  // If-None-Match compares weakly
        {"\"other\", " + current, TagListEnd::matched},
        {" ,\t\"other\"," + current + " ,", TagListEnd::matched},
        {"\"0123456789ABCDEF\"", TagListEnd::exhausted},
        {"0123456789abcdef", TagListEnd::malformed},  // unquoted
        {"\"other\" junk, " + current, TagListEnd::malformed},  // the reading stops at junk
        {"*", TagListEnd::wildcard},
        {"\"other\", *", TagListEnd::wildcard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(readEntityTagList(c.list, current), c.end);
    }
    // Without a tag of its own (the file routes) nothing listed matches, an empty tag neither.
    EXPECT_EQ(readEntityTagList("\"\", " + current), TagListEnd::exhausted);
}

TEST(EntityTagList, StrongTagOfTheBytes) {
    const std::string catalogue = R"({"files":[{"fileName":"a.json","describe":"Alpha"}]})";
    const std::string tag = strongEntityTag(catalogue);
    ASSERT_EQ(tag.size(), 18u);
    EXPECT_EQ(entityTagLength(tag), tag.size());
    EXPECT_EQ(tag.find_first_not_of("\"0123456789abcdef"), std::string::npos);
    EXPECT_EQ(strongEntityTag(catalogue), tag);
    // A retitle of one letter, a title one byte longer, a swapped pair, nothing at all.
    const std::vector<std::string> others = {
        R"({"files":[{"fileName":"a.json","describe":"Alphb"}]})",
        R"({"files":[{"fileName":"a.json","describe":"Alpha!"}]})",
        R"({"files":[{"fileName":"a.json","describe":"Aplha"}]})",
        "",
    };
    std::set<std::string> tags = {tag};
    for (const std::string& other : others) tags.insert(strongEntityTag(other));
    EXPECT_EQ(tags.size(), others.size() + 1);
}

}  // namespace
}  // namespace defview

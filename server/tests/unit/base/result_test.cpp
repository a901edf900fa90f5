/*
 * Checks both states of Result: the access that matches the state gives what is held, and the
 * other one throws ProgramFault. A move-only value shows that the content can also be taken out.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace defview {
namespace {

struct Failure {
    std::string text;
};

TEST(ResultTest, HoldsAValueOrAFailureAndChecksEveryAccess) {
    Result<std::string, Failure> value(std::string("data"));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), "data");
    // value() gives access to the stored string itself, so the change is seen by the const read
    // below.
    value.value() += "!";
    EXPECT_EQ(std::as_const(value).value(), "data!");
    EXPECT_THROW(value.error(), ProgramFault);

    const Result<std::string, Failure> failure(Failure{"gone"});
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error().text, "gone");
    EXPECT_THROW(failure.value(), ProgramFault);
    EXPECT_THROW((Result<int, Failure>(Failure{}).value()), ProgramFault);  // the moving access too
}

TEST(ResultTest, AValueThatOnlyMovesIsTakenOut) {
    Result<std::unique_ptr<int>, Failure> result(std::make_unique<int>(7));
    // A unique_ptr cannot be copied, so this needs the access on a moved Result to hand the value
    // over.
    std::unique_ptr<int> taken = std::move(result).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

}  // namespace
}  // namespace defview

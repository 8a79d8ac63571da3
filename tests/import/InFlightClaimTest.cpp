/*
 * Checks that a hash in a shared set has one holder at a time: a claim takes it when built, a move
 * hands it on, and releasing or assigning over the claim frees it once.
 */
#include "import/InFlightUploads.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace tavro {
namespace {

TEST(InFlightClaim, HoldPassesWithAMoveAndIsLetGoOnce)
{
    auto set = std::make_shared<InFlightUploads>();
    InFlightClaim outer;
    {
        InFlightClaim first(set, "a");
        ASSERT_TRUE(first);
        EXPECT_FALSE(InFlightClaim(set, "a")) << "a second holder gets nothing";
        outer = std::move(first);
        EXPECT_FALSE(first);
    }
    EXPECT_TRUE(set->contains("a")) << "the moved-from claim let nothing go";

    outer.release();
    EXPECT_FALSE(set->contains("a"));
    // Someone else takes the hash: the spent claim must not free it again.
    InFlightClaim next(set, "a");
    outer.release();
    outer = InFlightClaim();
    EXPECT_TRUE(set->contains("a"));
}

TEST(InFlightClaim, AssigningOverAHeldClaimLetsItsHashGo)
{
    auto set = std::make_shared<InFlightUploads>();
    InFlightClaim claim(set, "a");
    // The temporary takes b before the assignment lets a go, so for a moment the set contains
    // both.
    claim = InFlightClaim(set, "b");
    EXPECT_FALSE(set->contains("a"));
    EXPECT_TRUE(set->contains("b"));
}

} // namespace
} // namespace tavro

#include "state/Records.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds) { EXPECT_EQ(tavro::rawValue(tavro::AssetKind::video), "video"); }

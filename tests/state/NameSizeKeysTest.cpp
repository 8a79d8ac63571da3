#include "state/NameSizeKeys.h"

#include <gtest/gtest.h>

using namespace tavro;

// Small and big indexes (the big one is done on several threads) give the
// same keys: each entry's, mixed case folded, nothing else.
TEST(NameSizeKeys, HoldTheKeyOfEveryEntry)
{
    for (const int entries : {3, 25'000}) {
        SyncIndex index;
        for (int i = 0; i < entries; ++i) {
            ReceivedAsset a;
            a.hash = std::to_string(i);
            a.name = "IMG_" + std::to_string(i) + ".JPG";
            a.size = i;
            index.insert_or_assign(a.hash, a);
        }
        NameSizeKeys keys = NameSizeKeys::of(index);
        EXPECT_FALSE(keys.empty());
        for (int i = 0; i < entries; ++i)
            ASSERT_EQ(keys.count("img_" + std::to_string(i) + ".jpg|" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(keys.count("img_1.jpg|2"), 0u);
        keys.insert("x|1");
        EXPECT_EQ(keys.count("x|1"), 1u);
        keys.clear();
        EXPECT_TRUE(keys.empty());
        EXPECT_EQ(keys.count("img_1.jpg|1"), 0u);
    }
}

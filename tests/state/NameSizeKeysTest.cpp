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

// A key names an entry only in the exact form nameSizeKey makes: the name in
// lower case (beyond ASCII too), the last "|", the size as written in decimal.
TEST(NameSizeKeys, OnlyTheKeyAsWrittenFindsAnEntry)
{
    SyncIndex index;
    NameSizeKeys keys = NameSizeKeys::of(index);
    auto add = [&](std::string name, std::int64_t size) {
        ReceivedAsset a;
        a.hash = std::to_string(index.size());
        a.name = std::move(name);
        a.size = size;
        keys.add(index.insert_or_assign(a.hash, a));
    };
    add("\xC3\x89T\xC3\x89.JPG", 5); // ÉTÉ.JPG
    add("a|b.jpg", 7);
    add("", 0);
    add("neg.jpg", -3);
    const std::pair<const char*, bool> cases[] = {
        {"\xC3\xA9t\xC3\xA9.jpg|5", true},
        {"\xC3\x89T\xC3\x89.JPG|5", false},
        {"\xC3\xA9t\xC3\xA9.jpg|6", false},
        {"a|b.jpg|7", true},
        {"a|b.jpg", false},
        {"b.jpg|7", false},
        {"|0", true},
        {"|00", false},
        {"|", false},
        {"neg.jpg|-3", true},
        {"neg.jpg|+3", false},
        {"neg.jpg|3", false},
        {"\xC3\xA9t\xC3\xA9.jpg|05", false},
        {"\xC3\xA9t\xC3\xA9.jpg|5 ", false},
        {"", false},
    };
    for (const auto& [key, held] : cases)
        EXPECT_EQ(keys.count(key), held ? 1u : 0u) << key;

    // An entry replaced under its key: its new key is found through it, the
    // old one only if it was kept as text.
    ReceivedAsset renamed;
    renamed.hash = "1";
    renamed.name = "new.jpg";
    renamed.size = 7;
    keys.add(index.insert_or_assign(renamed.hash, renamed));
    EXPECT_EQ(keys.count("new.jpg|7"), 1u);
    EXPECT_EQ(keys.count("a|b.jpg|7"), 0u);
    keys.insert("a|b.jpg|7");
    EXPECT_EQ(keys.count("a|b.jpg|7"), 1u);

    index.clear();
    keys.clear();
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(keys.count("new.jpg|7"), 0u);
}

/*
 * Checks how MacIdentity::loadOrCreate creates, reloads, rejects and replaces identity.json, using
 * real files in a temporary HOME. The fixture creates the folder before each test; a test then
 * writes the file itself or lets the loader make it, and compares the returned identity with what
 * is on disk. Two calls on one folder act as two program starts. Rejection is seen from outside as
 * one more set-aside copy plus a fresh identity, so most tests compare ids, permission bits and
 * the count of copies.
 */
#include "state/MacIdentity.h"
#include "platform/Base64.h"
#include "support/TempHome.h"

#include <QString>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;
namespace fs = std::filesystem;
using nlohmann::json;

class MacIdentityTest : public ::testing::Test {
protected:
    test::TempHome home;
    // Built from home, and file from dir, so these three members must keep their order of
    // declaration.
    fs::path dir = home.root() / "support";
    fs::path file = dir / "identity.json";
    void SetUp() override { fs::create_directories(dir); }
    unsigned mode() const
    {
        // Zeroed first, so a failed stat gives mode 0 and the comparison with 0600 fails instead
        // of reading garbage.
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_mode & 0777;
    }
    int asideCount() const
    {
        int n = 0;
        // rfind with position 0 tests for a prefix, and the resulting bool adds 0 or 1 to the
        // count.
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string().rfind("identity.json.corrupt-", 0) == 0;
        return n;
    }
};

TEST_F(MacIdentityTest, CreatesOwnerOnlyFileAndReloadsIt)
{
    const auto first = MacIdentity::loadOrCreate(dir);
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(first.id).toLower().toStdString(), first.id);
    EXPECT_EQ(mode(), 0600u);
    const json stored = json::parse(test::readText(file));
    EXPECT_EQ(stored.size(), 2u);
    // 32 key bytes make 44 Base64 characters: 11 groups of three, the last one padded, at 4
    // characters each.
    EXPECT_EQ(stored["key"].get<std::string>().size(), 44u);
    EXPECT_EQ(test::readText(file).back(), '}');

    const auto second = MacIdentity::loadOrCreate(dir);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.privateKey.rawRepresentation(), first.privateKey.rawRepresentation());
    // An uncompressed public point: one tag byte and two coordinates of 32 bytes.
    EXPECT_EQ(second.privateKey.publicKeyX963().size(), 65u);
    EXPECT_EQ(asideCount(), 0);
}

TEST_F(MacIdentityTest, StoredIdIsUsedAsItIs)
{
    const auto made = MacIdentity::loadOrCreate(dir);
    json j = json::parse(test::readText(file));
    // Neither an id in another format nor an unknown extra field may cost the user the stored key.
    j["id"] = "NOT A UUID";
    j["other"] = 1;
    test::writeText(file, j.dump());
    const auto loaded = MacIdentity::loadOrCreate(dir);
    EXPECT_EQ(loaded.id, "NOT A UUID");
    EXPECT_EQ(loaded.privateKey.rawRepresentation(), made.privateKey.rawRepresentation());
}

TEST_F(MacIdentityTest, UnusableFileIsMovedAsideAndReplaced)
{
    const std::string key31 = base64Encode(Bytes(31, 7));
    const std::string zeroKey = base64Encode(Bytes(32, 0));
    // Among the reasons for refusal are a key one byte short, an absent id, a key that is not
    // Base64 and text that is not JSON.
    const std::string cases[] = {
        R"({"id":"x","key":")" + key31 + R"("})",
        R"({"key":")" + base64Encode(Bytes(32, 7)) + R"("})",
        R"({"id":"x","key":")" + zeroKey + R"("})",
        R"({"id":"x","key":"!!!!"})",
        "not json",
    };
    int expectedAside = 0;
    for (const auto& text : cases) {
        test::writeText(file, text);
        ::chmod(file.c_str(), 0600);
        const auto identity = MacIdentity::loadOrCreate(dir);
        EXPECT_NE(identity.id, "x") << text;
        EXPECT_EQ(mode(), 0600u);
        EXPECT_EQ(asideCount(), ++expectedAside) << text;
        // The renamed copies below keep their prefix, so asideCount() goes on counting them in
        // later cases.
        fs::remove(file);
        // Keep the names apart: aside names carry the time in seconds.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("identity.json.corrupt-", 0) == 0
                && e.path().filename().string().find("#") == std::string::npos)
                fs::rename(e.path(), e.path().string() + "#" + std::to_string(expectedAside));
    }
}

TEST_F(MacIdentityTest, ShortScalarIsPaddedTo32Bytes)
{
    // A conversion that drops leading zeros would give back the single byte 5; the comparison
    // below wants all 32.
    Bytes scalar(32, 0);
    scalar[31] = 5; // a valid key whose big-endian form starts with zeros
    test::writeText(file, json{{"id", "small"}, {"key", base64Encode(scalar)}}.dump());
    const auto identity = MacIdentity::loadOrCreate(dir);
    EXPECT_EQ(identity.id, "small");
    EXPECT_EQ(identity.privateKey.rawRepresentation(), scalar);
}

TEST_F(MacIdentityTest, UnwritableFolderStillGivesAnIdentity)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    ::chmod(dir.c_str(), 0500);
    const auto a = MacIdentity::loadOrCreate(dir);
    // Mode 0500 forbids creating files, so the first identity could not be stored and this call
    // has to make another.
    const auto b = MacIdentity::loadOrCreate(dir);
    ::chmod(dir.c_str(), 0700);
    EXPECT_NE(a.id, b.id);
}

// A huge identity file was read and parsed whole before it was rejected; one
// over 64 KiB is now moved aside unread, however valid its content.
TEST_F(MacIdentityTest, OversizedFileIsMovedAsideUnread)
{
    const auto made = MacIdentity::loadOrCreate(dir);
    const std::string stored = test::readText(file);
    struct Case {
        std::size_t size;
        // The limit itself is allowed: 65,536 bytes load and 65,537 do not.
        bool loads;
    } const cases[] = {{64 * 1024, true}, {64 * 1024 + 1, false}};
    for (const auto& c : cases) {
        // Still a valid identity: the padding is white space.
        test::writeText(file, stored + std::string(c.size - stored.size(), ' '));
        // Copies are counted as a difference, so a case does not depend on those before it.
        const int before = asideCount();
        const auto loaded = MacIdentity::loadOrCreate(dir);
        EXPECT_EQ(loaded.id == made.id, c.loads) << c.size;
        EXPECT_EQ(asideCount() - before, c.loads ? 0 : 1) << c.size;
        EXPECT_EQ(mode(), 0600u);
        test::writeText(file, stored);
    }
}

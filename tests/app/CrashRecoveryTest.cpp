// The built app killed with SIGKILL three times during a 300-file sync from a
// phone over loopback, then synced to the end: every file is filed exactly
// once in the folder tree, nothing temporary is left anywhere, and the phone
// re-sends only files it was told "ok" for in the last 3 s before a kill (the
// index is saved 3 s after the first unsaved change, however steady the
// stream). The photo library holds each content once, re-sent or not.

#include "RunningApp.h"
#include "state/MacIdentity.h"
#include "support/ExfatDrive.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 300;
// After these many files told "ok", the next upload is cut by a SIGKILL halfway.
constexpr int kKillAfter[] = {90, 180, 260};
// Paces the phone so that a kill has files older than the save period behind it.
constexpr auto kPause = std::chrono::milliseconds(50);
// The save period plus the time a save of a few hundred entries may take.
constexpr auto kMaxLoss = std::chrono::milliseconds(3500);

class CrashRecoveryTest : public ::testing::TestWithParam<const char*> {
protected:
    TempHome home;
    TestPhone phone;
    std::vector<PhoneFile> files;
    std::map<std::string, Steady::time_point> toldOk; // by hash
    fs::path tree = home.root() / "Tree";
    Steady::time_point lastKill_{};

    void SetUp() override
    {
        for (int i = 0; i < kFiles; ++i) {
            PhoneFile f;
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            f.name = name;
            f.bytes = randomBlob(20'000 + static_cast<std::size_t>(i) * 97, static_cast<std::uint32_t>(i + 1));
            f.hash = sha256Hex(f.bytes);
            files.push_back(std::move(f));
        }
        fs::create_directories(home.root() / ".config" / "Tavro");
        std::ofstream(home.root() / ".config" / "Tavro" / "Tavro.conf")
            << "[General]\ndestination=" << GetParam() << "\nfolderPath=" << tree.string()
            << "\nonboardingDone=true\nnotificationsEnabled=false\n";
        // Paired already: the phone's key is in the device list.
        fs::create_directories(home.support());
        const json devices = json::array({json{{"id", phone.id},
                                               {"name", phone.name},
                                               {"model", "Pixel 8"},
                                               {"manufacturer", "Google"},
                                               {"publicKey", base64(phone.publicKey())},
                                               {"pairedAt", "2026-01-01T00:00:00Z"},
                                               {"photos", 0},
                                               {"videos", 0},
                                               {"bytes", 0}}});
        writeText(home.support() / "devices.json", devices.dump());
    }

    std::optional<json> hello(std::uint16_t port)
    {
        if (!phone.connect(port))
            return std::nullopt;
        const Blob macKey = MacIdentity::loadOrCreate(home.support()).privateKey.publicKeyX963();
        auto reply = phone.hello(macKey);
        if (!reply || reply->value("t", "") != "hello_ok")
            return std::nullopt;
        return reply;
    }

    // Which of the files the Mac holds, by "check" in pieces of 500.
    std::set<std::string> have()
    {
        std::vector<std::string> all;
        for (const auto& f : files)
            all.push_back(f.hash);
        auto reply = phone.request({{"t", "check"}, {"hashes", all}});
        std::set<std::string> held;
        if (reply && reply->value("t", "") == "have")
            for (const auto& h : (*reply)["hashes"])
                held.insert(h.get<std::string>());
        return held;
    }

    // Uploads one file; with cut, stops halfway through the data and returns false.
    bool upload(const PhoneFile& f, const std::function<void()>& cut = nullptr)
    {
        const auto done = uploadFile(phone, f, 4096, [&](std::size_t at) {
            if (!cut || at < f.bytes.size() / 2)
                return true;
            cut();
            return false;
        });
        if (!done || !done->value("ok", false))
            return false;
        toldOk[f.hash] = Steady::now();
        return true;
    }

    // Says "bye", waits for the history the session's end writes (a quit
    // before it would drop it), then quits the app.
    bool endSyncAndQuit(RunningApp& app)
    {
        if (!phone.request({{"t", "bye"}}))
            return false;
        phone.close();
        const auto deadline = Steady::now() + std::chrono::seconds(10);
        while (!fs::exists(home.support() / "history.json") && Steady::now() < deadline)
            QThread::msleep(20);
        return app.quit();
    }
};

TEST_P(CrashRecoveryTest, KilledThreeTimesThenSyncedToTheEnd)
{
    RunningApp app(home);
    std::size_t kills = 0, resent = 0;
    for (int run = 0;; ++run) {
        const std::uint16_t port = app.start();
        ASSERT_NE(port, 0) << "run " << run;
        ASSERT_TRUE(hello(port)) << "run " << run;
        ASSERT_TRUE(phone.send({{"t", "plan"}, {"count", kFiles}, {"bytes", 0}}));
        const auto held = have();
        // Every file told "ok" is held, unless it was told so just before the last kill.
        for (const auto& [hash, when] : toldOk) {
            if (held.count(hash))
                continue;
            ++resent;
            EXPECT_GE(when, lastKill_ - kMaxLoss) << "a file told ok long before the kill was lost";
        }
        bool killed = false;
        for (const auto& f : files) {
            if (held.count(f.hash))
                continue;
            const bool killNow =
                kills < std::size(kKillAfter) && toldOk.size() >= static_cast<std::size_t>(kKillAfter[kills]);
            if (killNow) {
                upload(f, [&] {
                    lastKill_ = Steady::now();
                    app.killHard();
                });
                phone.close();
                ++kills;
                killed = true;
                break;
            }
            ASSERT_TRUE(upload(f)) << f.name << " in run " << run;
            std::this_thread::sleep_for(kPause);
        }
        if (!killed)
            break;
    }
    EXPECT_EQ(kills, std::size(kKillAfter));
    ASSERT_TRUE(endSyncAndQuit(app));

    const std::string destination = GetParam();
    std::vector<std::string> hidden;
    const auto inTree = hashesUnder(tree, hidden);
    const auto inLibrary = hashesUnder(home.root() / "Pictures" / "Photos Library", hidden);
    std::size_t libraryCopies = 0;
    for (const auto& f : files) {
        if (destination == "both") {
            EXPECT_EQ(inTree.count(f.hash) ? inTree.at(f.hash) : 0, 1) << f.name;
        }
        const int copies = inLibrary.count(f.hash) ? inLibrary.at(f.hash) : 0;
        EXPECT_EQ(copies, 1) << f.name;
        libraryCopies += static_cast<std::size_t>(copies);
    }
    if (destination == "photos") {
        EXPECT_TRUE(inTree.empty());
    }
    EXPECT_EQ(hidden, std::vector<std::string>{});

    // Nothing temporary in the support folder either.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(home.support()))
        top.insert(e.path().filename().string());
    EXPECT_EQ(top,
              (std::set<std::string>{"Incoming", "Staging", "devices.json", "history.json", "identity.json",
                                     "index.json", "tavro.log"}));
    EXPECT_TRUE(fs::is_empty(home.support() / "Incoming"));
    EXPECT_TRUE(fs::is_empty(home.support() / "Staging"));
    std::printf("%s: %zu kills, %zu file(s) re-sent, %zu copies in the photo library\n", GetParam(), kills, resent,
                libraryCopies);
}

INSTANTIATE_TEST_SUITE_P(Destinations, CrashRecoveryTest, ::testing::Values("photos", "both"));

// A folder on an exFAT drive refused every file ("Couldn't copy IMG_1.jpg to
// ...: Operation not permitted") and the phone sent it again at every sync;
// photos filed from the network were 0600. Synced into the tree on the home's
// drive and on a real exFAT drive, to both destinations: every file is filed
// once, a name taken by another photo is numbered, nothing hidden is left,
// and under umask 022 every filed file is 0644 (exFAT keeps no modes).
class FilingTest : public CrashRecoveryTest {
protected:
    std::optional<ExfatDrive> drive;

    void SetUp() override
    {
        if (std::string(GetParam()) == "exfat") {
            drive.emplace(home.root());
            if (!drive->mounted())
                GTEST_SKIP() << drive->skipReason();
            tree = drive->root() / "Tree";
        }
        CrashRecoveryTest::SetUp();
        std::ofstream(home.root() / ".config" / "Tavro" / "Tavro.conf")
            << "[General]\ndestination=both\nfolderPath=" << tree.string()
            << "\nonboardingDone=true\nnotificationsEnabled=false\n";
        files.resize(40);
        files.back().name = files.front().name; // another photo of that name
    }
};

TEST_P(FilingTest, EveryFileFiledOnceWithTheModeOfAFileTheUserCreates)
{
    RunningApp app(home);
    const mode_t old = ::umask(022);
    const std::uint16_t port = app.start();
    ::umask(old);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(hello(port));
    ASSERT_TRUE(phone.send({{"t", "plan"}, {"count", files.size()}, {"bytes", 0}}));
    for (const auto& f : files)
        ASSERT_TRUE(upload(f)) << f.name;
    EXPECT_EQ(have().size(), files.size());
    ASSERT_TRUE(endSyncAndQuit(app));

    std::vector<std::string> hidden;
    const auto inTree = hashesUnder(tree, hidden);
    const auto library = home.root() / "Pictures" / "Photos Library";
    const auto inLibrary = hashesUnder(library, hidden);
    for (const auto& f : files) {
        EXPECT_EQ(inTree.count(f.hash) ? inTree.at(f.hash) : 0, 1) << f.name;
        EXPECT_EQ(inLibrary.count(f.hash) ? inLibrary.at(f.hash) : 0, 1) << f.name;
    }
    EXPECT_EQ(hidden, std::vector<std::string>{});
    std::size_t numbered = 0;
    for (const auto& e : fs::recursive_directory_iterator(tree))
        numbered += e.path().filename() == "IMG_0000 2.jpg";
    EXPECT_EQ(numbered, 1u);
    if (drive)
        return;
    // Photos and catalog alike: the library is the user's to back up and share.
    for (const auto& dir : {tree, library})
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                EXPECT_EQ(st.st_mode & 07777, 0644u) << e.path();
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Drives, FilingTest, ::testing::Values("home", "exfat"));

} // namespace

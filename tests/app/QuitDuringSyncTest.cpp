// The built app quit by SIGTERM (the panel's Quit takes the same way out)
// while four phones upload at once, eight times over: each run ends by
// itself with status 0 within a few seconds, and every file a phone was told
// "ok" for is in "index.json" after that quit, is held when the app comes
// back, and is on disk in the folder tree and the photo library. Files cut by
// the quit are resumed by the next run.

#include "RunningApp.h"
#include "state/MacIdentity.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;
using nlohmann::json;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kPhones = 4;
constexpr int kRounds = 8;
constexpr int kFilesPerPhone = 120; // more than the rounds get through
// The app gives its workers a few seconds; the whole quit stays well inside this.
constexpr auto kMaxQuit = std::chrono::seconds(12);

// A phone's file, made again from its seed when it is sent (the test would
// otherwise hold every file of every phone at once).
struct Planned {
    std::string name, hash;
    std::size_t size;
    std::uint32_t seed;

    PhoneFile make() const { return {name, hash, randomBlob(size, seed)}; }
};

struct Phone {
    TestPhone phone;
    std::vector<Planned> files;
    std::set<std::string> toldOk; // by hash; written by the phone's thread while it runs
    std::atomic<int> okThisRound = 0;
};

class QuitDuringSyncTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path tree = home.root() / "Tree";
    std::vector<std::unique_ptr<Phone>> phones;

    void SetUp() override
    {
        fs::create_directories(home.root() / ".config" / "Tavro");
        std::ofstream(home.root() / ".config" / "Tavro" / "Tavro.conf")
            << "[General]\ndestination=both\nfolderPath=" << tree.string()
            << "\nonboardingDone=true\nnotificationsEnabled=false\n";
        json devices = json::array();
        for (int p = 0; p < kPhones; ++p) {
            auto phone = std::make_unique<Phone>();
            phone->phone.id = "phone-" + std::to_string(p);
            phone->phone.name = "Pixel " + std::to_string(p);
            // Sizes from 40 KB to 1 MB: some files are being flushed and filed
            // while others are still arriving.
            std::mt19937 sizes(static_cast<unsigned>(p + 1));
            for (int i = 0; i < kFilesPerPhone; ++i) {
                Planned f{"P" + std::to_string(p) + "_" + std::to_string(i) + ".jpg",
                          {},
                          40'000 + sizes() % 1'000'000,
                          static_cast<std::uint32_t>(p * 1000 + i + 1)};
                f.hash = sha256Hex(f.make().bytes);
                phone->files.push_back(std::move(f));
            }
            devices.push_back(json{{"id", phone->phone.id},
                                   {"name", phone->phone.name},
                                   {"model", "Pixel 8"},
                                   {"manufacturer", "Google"},
                                   {"publicKey", base64(phone->phone.publicKey())},
                                   {"pairedAt", "2026-01-01T00:00:00Z"},
                                   {"photos", 0},
                                   {"videos", 0},
                                   {"bytes", 0}});
            phones.push_back(std::move(phone));
        }
        fs::create_directories(home.support());
        writeText(home.support() / "devices.json", devices.dump());
    }

    Blob macKey() const { return MacIdentity::loadOrCreate(home.support()).privateKey.publicKeyX963(); }

    // One phone's sync, on a thread of its own: every file not yet told "ok",
    // until the app goes away.
    static void sync(Phone& p, std::uint16_t port, const Blob& macKey)
    {
        if (!p.phone.connect(port))
            return;
        const auto hello = p.phone.hello(macKey);
        if (!hello || hello->value("t", "") != "hello_ok" || !p.phone.send({{"t", "plan"}, {"count", 1}, {"bytes", 0}}))
            return;
        for (const auto& f : p.files) {
            if (p.toldOk.count(f.hash))
                continue;
            const auto done = uploadFile(p.phone, f.make(), 65536);
            if (!done)
                break;
            if (done->value("ok", false)) {
                p.toldOk.insert(f.hash);
                ++p.okThisRound;
            }
        }
        p.phone.close();
    }

    // Which of the phone's files told "ok" the running app does not hold.
    static std::vector<std::string> missing(Phone& p, std::uint16_t port, const Blob& macKey)
    {
        const std::vector<std::string> asked(p.toldOk.begin(), p.toldOk.end());
        std::vector<std::string> lost = asked;
        if (!p.phone.connect(port) || !p.phone.hello(macKey))
            return lost;
        for (std::size_t at = 0; at < asked.size(); at += 500) {
            const std::vector<std::string> part(asked.begin() + static_cast<std::ptrdiff_t>(at),
                                                asked.begin()
                                                    + static_cast<std::ptrdiff_t>(std::min(at + 500, asked.size())));
            const auto have = p.phone.request({{"t", "check"}, {"hashes", part}});
            if (have && have->value("t", "") == "have")
                for (const auto& h : (*have)["hashes"])
                    std::erase(lost, h.get<std::string>());
        }
        p.phone.request({{"t", "bye"}});
        p.phone.close();
        return lost;
    }

    json index() const
    {
        const std::string text = readText(home.support() / "index.json");
        return text.empty() ? json::object() : json::parse(text);
    }
};

TEST_F(QuitDuringSyncTest, QuitWhilePhonesUploadExitsCleanlyAndKeepsEveryOk)
{
    RunningApp app(home);
    const Blob key = macKey();
    std::mt19937 random(27);
    for (int round = 0; round < kRounds; ++round) {
        const std::uint16_t port = app.start();
        ASSERT_NE(port, 0) << "round " << round;
        std::vector<std::thread> threads;
        for (auto& p : phones) {
            p->okThisRound = 0;
            threads.emplace_back([&p, port, &key] { sync(*p, port, key); });
        }
        // Quit once every phone has files behind it and more under way.
        const auto deadline = Steady::now() + std::chrono::seconds(20);
        auto allUnderWay = [&] {
            for (const auto& p : phones)
                if (p->okThisRound < 2)
                    return false;
            return true;
        };
        while (!allUnderWay() && Steady::now() < deadline)
            QThread::msleep(5);
        QThread::msleep(random() % 400);

        const auto quitAt = Steady::now();
        const bool clean = app.quit();
        const auto took = Steady::now() - quitAt;
        for (auto& t : threads)
            t.join();
        EXPECT_TRUE(clean) << "round " << round << ": exit status " << app.process().exitStatus() << ", code "
                           << app.process().exitCode();
        EXPECT_LT(took, kMaxQuit) << "round " << round;

        // The quit saved every file told "ok" so far.
        const json saved = index();
        for (const auto& p : phones)
            for (const auto& hash : p->toldOk)
                EXPECT_TRUE(saved.contains(hash)) << "round " << round << ": " << hash << " of " << p->phone.id;
    }

    // The next run holds every one of them, on disk in both destinations.
    const std::uint16_t port = app.start();
    ASSERT_NE(port, 0);
    std::size_t ok = 0;
    for (auto& p : phones) {
        EXPECT_EQ(missing(*p, port, key), std::vector<std::string>{}) << p->phone.id;
        ok += p->toldOk.size();
    }
    EXPECT_TRUE(app.quit());
    std::vector<std::string> hidden;
    const auto inTree = hashesUnder(tree, hidden);
    const auto inLibrary = hashesUnder(home.root() / "Pictures" / "Photos Library", hidden);
    const json saved = index();
    for (const auto& p : phones)
        for (const auto& hash : p->toldOk) {
            EXPECT_TRUE(inTree.count(hash)) << hash;
            EXPECT_TRUE(inLibrary.count(hash)) << hash;
            if (saved.contains(hash) && saved[hash].contains("filePath")) {
                const fs::path filed = saved[hash]["filePath"].get<std::string>();
                EXPECT_TRUE(fs::exists(filed)) << filed;
            }
        }
    std::printf("%d quits, %zu files told ok\n", kRounds, ok);
}

} // namespace

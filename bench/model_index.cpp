// The sync index at 100,000 entries: a "check" of 500 hashes, and loading and
// saving "index.json".

#include "state/AppModel.h"
#include "state/StateFiles.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <random>

using namespace tavro;
using Steady = std::chrono::steady_clock;

namespace {

std::string hexHash(std::mt19937_64& rng)
{
    static const char* digits = "0123456789abcdef";
    std::string h(64, '0');
    for (auto& c : h)
        c = digits[rng() & 15];
    return h;
}

double msSince(Steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

} // namespace

int main(int argc, char** argv)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tavro-bench-index-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    QCoreApplication app(argc, argv);

    constexpr int kEntries = 100'000;
    std::mt19937_64 rng(42);
    {
        SyncIndex index;
        index.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            ReceivedAsset a;
            a.hash = hexHash(rng);
            a.size = 1'000'000 + i;
            a.name = "IMG_2026" + std::to_string(i) + ".jpg";
            a.kind = AssetKind::photo;
            a.deviceID = "3f1c2a9e-5b7d-4c21-9e0f-8a6b4d2c1e7f";
            a.takenAt = Clock::now();
            a.receivedAt = Clock::now();
            a.filePath = "/home/user/Pictures/Vizezed Avov/Pixel 8/2026/01/" + a.name;
            index.emplace(a.hash, a);
        }
        std::filesystem::create_directories(dir / "Tavro");
        writeStateFile(dir / "Tavro" / "index.json", encodeIndex(index));
    }

    auto t = Steady::now();
    AppModel model;
    const double loadMs = msSince(t);

    std::vector<std::string> check;
    for (const auto& [hash, asset] : model.index()) {
        if (check.size() == 250)
            break;
        check.push_back(hash);
    }
    while (check.size() < 500)
        check.push_back(hexHash(rng));
    constexpr int kRounds = 1000;
    std::size_t found = 0;
    t = Steady::now();
    for (int i = 0; i < kRounds; ++i)
        found += model.knownHashes(check).size();
    const double checkMs = msSince(t) / kRounds;

    t = Steady::now();
    const std::string encoded = encodeIndex(model.index());
    const double encodeMs = msSince(t);
    t = Steady::now();
    model.writeIndex();
    const double saveMainMs = msSince(t);
    model.waitForIndexSave();
    const double saveMs = msSince(t);
    std::printf("encode_index: %.1f ms (%zu bytes)\n", encodeMs, encoded.size());

    // A million entries: the main thread's share of a save, and the cost of a
    // file recorded while the saver still writes the snapshot.
    constexpr int kBig = 1'000'000;
    for (int i = kEntries; i < kBig; ++i) {
        ReceivedAsset a;
        a.hash = hexHash(rng);
        a.size = 1'000'000 + i;
        a.name = "IMG_2026" + std::to_string(i) + ".jpg";
        a.deviceID = "3f1c2a9e-5b7d-4c21-9e0f-8a6b4d2c1e7f";
        a.takenAt = Clock::now();
        a.receivedAt = Clock::now();
        a.filePath = "/home/user/Pictures/Vizezed Avov/Pixel 8/2026/01/" + a.name;
        model.record(a);
    }
    model.waitForIndexSave();
    t = Steady::now();
    model.saveNow();
    const double bigMainMs = msSince(t);
    double recordMaxMs = 0;
    for (int i = 0; i < 100; ++i) {
        ReceivedAsset a;
        a.hash = hexHash(rng);
        a.name = "late.jpg";
        const auto r = Steady::now();
        model.record(a);
        recordMaxMs = std::max(recordMaxMs, msSince(r));
    }
    model.waitForIndexSave();
    const double bigSaveMs = msSince(t);
    std::printf("save_index_1m_main_thread: %.2f ms\n", bigMainMs);
    std::printf("save_index_1m_total: %.1f ms\n", bigSaveMs);
    std::printf("record_during_save_1m_max: %.3f ms\n", recordMaxMs);
    std::printf("ratio: %.3f (1m save main thread / 50 ms)\n", bigMainMs / 50.0);

    std::printf("index_entries: %d\n", kEntries);
    std::printf("check_500_hashes: %.4f ms (found %zu)\n", checkMs, found / kRounds);
    std::printf("load_index: %.1f ms\n", loadMs);
    std::printf("save_index: %.1f ms (main thread %.2f ms)\n", saveMs, saveMainMs);
    std::printf("ratio: %.3f (check / 1 ms)\n", checkMs / 1.0);
    std::printf("ratio: %.3f (load / 1000 ms)\n", loadMs / 1000.0);
    std::printf("ratio: %.3f (save / 500 ms)\n", saveMs / 500.0);
    if (!getenv("KEEP")) std::filesystem::remove_all(dir); else printf("%s\n", dir.c_str());
    return 0;
}

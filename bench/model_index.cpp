// The sync index at 100,000 and at 1,000,000 entries: a "check" of 500
// hashes, loading and saving "index.json", the main thread's share of a save
// and the memory a save takes. dd with conv=fsync of as many bytes into the
// same folder is the disk's limit for a durable save.
//
// Then the index at 1,000,000 entries as the app loads it at start, each load
// in a process of its own, alternating with the index's former form
// (IndexBefore.h) and printed beside it: the memory the loaded index holds,
// the peak while loading (both above the process's footprint just before),
// the time to load, to write the file and to check 500 hashes. The machine's
// load average is printed before and after, as the figures depend on it.

#include "IndexBefore.h"
#include "state/AppModel.h"
#include "state/StateFiles.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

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

double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// "VmRSS" or "VmHWM" of this process, in MB.
double memoryMB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

// Starts a new peak for VmHWM.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 500 hashes, half of them indexed.
std::vector<std::string> checkList(const AppModel& model, std::mt19937_64& rng)
{
    std::vector<std::string> check;
    for (const auto& [hash, asset] : model.index()) {
        if (check.size() == 250)
            break;
        check.push_back(hash);
    }
    while (check.size() < 500)
        check.push_back(hexHash(rng));
    return check;
}

double checkMs(const AppModel& model, const std::vector<std::string>& check, std::size_t& found)
{
    constexpr int kRounds = 1000;
    found = 0;
    const auto t = Steady::now();
    for (int i = 0; i < kRounds; ++i)
        found += model.knownHashes(check).size();
    found /= kRounds;
    return msSince(t) / kRounds;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// 500 hashes, the first 250 of them from keys, the rest random.
std::vector<std::string> checkOf(std::vector<std::string> keys)
{
    std::mt19937_64 rng(7);
    keys.resize(std::min<std::size_t>(keys.size(), 250));
    while (keys.size() < 500)
        keys.push_back(hexHash(rng));
    return keys;
}

template <class Known> double checkMsOf(const std::vector<std::string>& check, Known known)
{
    constexpr int kRounds = 1000;
    std::size_t found = 0;
    const auto t = Steady::now();
    for (int i = 0; i < kRounds; ++i)
        found += known(check).size();
    const double ms = msSince(t) / kRounds;
    return found ? ms : -1;
}

// One load in this process, of the index in dir's support folder: the
// model's as the app does at start, or the former form's. Prints
// "name value" lines.
int loadHere(const std::string& form, const std::filesystem::path& dir, int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto file = dir / "Tavro" / "index.json";
    const double idle = memoryMB("VmRSS") * 1024;
    resetPeakMemory();
    std::vector<std::string> keys;
    double loadMs = 0, writeMs = 0, checkMs = 0, entries = 0, memory = 0, peak = 0;
    auto measured = [&] {
        memory = memoryMB("VmRSS") * 1024 - idle;
        peak = memoryMB("VmHWM") * 1024 - idle;
    };
    if (form == "now") {
        auto t = Steady::now();
        const AppModel model;
        loadMs = msSince(t);
        measured();
        entries = static_cast<double>(model.index().size());
        for (auto it = model.index().begin(); keys.size() < 250 && it != model.index().end(); ++it)
            keys.push_back(it->first);
        checkMs = checkMsOf(checkOf(keys), [&](const auto& check) { return model.knownHashes(check); });
        t = Steady::now();
        writeIndexFile(dir / "written.json", model.index());
        writeMs = msSince(t);
    } else {
        auto t = Steady::now();
        const auto index = before::readIndexFile(file);
        if (!index) {
            std::fprintf(stderr, "the former form could not read %s\n", file.c_str());
            return 1;
        }
        const auto keysOfIndex = before::NameSizeKeys::of(*index);
        loadMs = msSince(t);
        measured();
        entries = static_cast<double>(index->size());
        for (std::size_t s = 0; keys.size() < 250 && s < before::SyncIndex::kShards; ++s)
            index->forEachInShard(s, [&](const std::string& key, const ReceivedAsset&) { keys.push_back(key); });
        checkMs = checkMsOf(checkOf(keys), [&](const auto& check) {
            std::vector<std::string> out;
            for (const auto& h : check)
                if (index->contains(h))
                    out.push_back(h);
            return out;
        });
        t = Steady::now();
        before::writeIndexFile(dir / "written.json", *index);
        writeMs = msSince(t);
        (void)keysOfIndex.count("");
    }
    std::filesystem::remove(dir / "written.json");
    std::printf(
        "idle_kb %.0f\nmemory_kb %.0f\npeak_kb %.0f\nload_ms %.2f\nwrite_ms %.2f\ncheck_ms %.5f\nentries %.0f\n", idle,
        memory, peak, loadMs, writeMs, checkMs, entries);
    return 0;
}

// Runs loadHere in a fresh process of this program and reads its figures.
std::map<std::string, double> loadInChild(const std::string& form, const std::filesystem::path& dir)
{
    const std::string command =
        "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --load " + form + " '" + dir.string() + "'";
    std::map<std::string, double> out;
    if (FILE* child = ::popen(command.c_str(), "r")) {
        char name[64];
        double value = 0;
        while (std::fscanf(child, "%63s %lf", name, &value) == 2)
            out[name] = value;
        if (::pclose(child) != 0)
            out.clear();
    }
    if (out.empty()) {
        std::fprintf(stderr, "loading in a child process failed: %s\n", command.c_str());
        std::exit(1);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--load")
        return loadHere(argv[2], argv[3], argc, argv);

    const auto dir = std::filesystem::temp_directory_path() / ("tavro-bench-index-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    QCoreApplication app(argc, argv);

    constexpr int kEntries = 100'000;
    std::mt19937_64 rng(42);
    {
        SyncIndex index;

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

    std::size_t found = 0;
    const double check100kMs = checkMs(model, checkList(model, rng), found);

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
    std::printf("check_500_hashes: %.4f ms (found %zu)\n", check100kMs, found);
    std::printf("load_index: %.1f ms\n", loadMs);
    std::printf("save_index: %.1f ms (main thread %.2f ms)\n", saveMs, saveMainMs);
    std::printf("ratio: %.3f (check / 1 ms)\n", check100kMs / 1.0);
    std::printf("ratio: %.3f (load / 1000 ms)\n", loadMs / 1000.0);
    std::printf("ratio: %.3f (save / 500 ms)\n", saveMs / 500.0);

    // A million entries, each save on its own: three rounds, medians.
    const auto indexPath = dir / "Tavro" / "index.json";
    std::vector<double> saves, blocks, peaks, rises;
    for (int round = 0; round < 3; ++round) {
        model.waitForIndexSave();
        const double rss = memoryMB("VmRSS");
        resetPeakMemory();
        t = Steady::now();
        model.saveNow();
        blocks.push_back(msSince(t));
        model.waitForIndexSave();
        saves.push_back(msSince(t));
        peaks.push_back(memoryMB("VmHWM"));
        rises.push_back(peaks.back() - rss);
    }
    const auto fileBytes = std::filesystem::file_size(indexPath);
    // The peer: the same number of bytes written and flushed by dd.
    const std::string dd = "dd if=/dev/zero of='" + (dir / "dd.out").string()
        + "' bs=1M count=" + std::to_string((fileBytes + (1 << 20) - 1) >> 20) + " conv=fsync status=none";
    t = Steady::now();
    const bool ddRan = std::system(dd.c_str()) == 0;
    const double ddMs = msSince(t);
    std::filesystem::remove(dir / "dd.out");
    std::printf("index_entries_1m: %zu (%ju bytes)\n", model.index().size(), static_cast<std::uintmax_t>(fileBytes));
    std::printf("save_index_1m: %.1f ms\n", median(saves));
    if (ddRan)
        std::printf("dd_fsync_same_bytes: %.1f ms\n", ddMs);
    std::printf("save_main_thread_block_1m: %.2f ms (max %.2f ms)\n", median(blocks),
                *std::max_element(blocks.begin(), blocks.end()));
    std::printf("save_peak_memory_1m: %.0f MB (%.0f MB above the resident size before the save)\n", median(peaks),
                median(rises));

    // Loading a million entries, as at start: each form in processes of its
    // own, one after the other, three rounds.
    model.waitForIndexSave();
    std::printf("load_average_before: %s\n", loadAverage().c_str());
    std::map<std::string, std::vector<double>> figures[2];
    for (int round = 0; round < 3; ++round)
        for (int form = 0; form < 2; ++form)
            for (const auto& [name, value] : loadInChild(form == 0 ? "before" : "now", dir))
                figures[form][name].push_back(value);
    std::printf("load_average_after: %s\n", loadAverage().c_str());
    auto both = [&](const char* name) { return std::pair{median(figures[1][name]), median(figures[0][name])}; };
    const double entries = median(figures[1]["entries"]);
    const auto [memory, memoryBefore] = both("memory_kb");
    const auto [peak, peakBefore] = both("peak_kb");
    const auto [load, loadBefore] = both("load_ms");
    const auto [write, writeBefore] = both("write_ms");
    const auto [check, checkBefore] = both("check_ms");
    const double idle = median(figures[1]["idle_kb"]) / 1024;
    std::printf("index_memory_1m: %.0f bytes/entry (before: %.0f bytes/entry; %.0f entries)\n", memory * 1024 / entries,
                memoryBefore * 1024 / entries, entries);
    std::printf("load_peak_1m: %.0f MB above idle (before: %.0f MB; idle %.0f MB)\n", peak / 1024, peakBefore / 1024,
                idle);
    std::printf("load_index_1m: %.1f ms (before: %.1f ms)\n", load, loadBefore);
    std::printf("write_index_file_1m: %.1f ms (before: %.1f ms)\n", write, writeBefore);
    std::printf("check_500_hashes_1m: %.4f ms (before: %.4f ms)\n", check, checkBefore);
    std::printf("ratio: %.3f (1m memory / 300 bytes an entry)\n", memory * 1024 / entries / 300);
    std::printf("ratio: %.3f (1m load peak / 600 MB)\n", peak / 1024 / 600);
    std::printf("ratio: %.3f (1m load / 1500 ms)\n", load / 1500.0);
    std::printf("ratio: %.3f (1m save / 1000 ms)\n", median(saves) / 1000.0);
    std::printf("ratio: %.3f (1m save main thread block / 50 ms)\n", median(blocks) / 50.0);
    std::printf("ratio: %.3f (1m check / 1 ms)\n", check / 1.0);

    if (!getenv("KEEP"))
        std::filesystem::remove_all(dir);
    else
        printf("%s\n", dir.c_str());
    return 0;
}

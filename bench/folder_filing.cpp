// Filing many small received files into one month folder of the tree, from
// eight threads as several phones do, each file on the disk (bytes, name,
// folder) before its import returns; beside `cp -r` of the same files
// followed by `sync`, the durable copy a shell would make, in the same run.

#include "../tests/support/TestDisk.h"
#include "BenchSupport.h"

#include "import/Importer.h"
#include "platform/FileLayer.h"
#include "platform/PhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace tavro;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 2000;
constexpr std::size_t fileSize = 64 * 1024;
constexpr int threads = 8;
constexpr int rounds = 3;

// Counts the folder flushes, to show how many filings share one.
struct CountingLayer : FileLayer {
    std::atomic<int> folderFlushes = 0;
    int flushFolder(const fs::path& dir) override
    {
        ++folderFlushes;
        return FileLayer::flushFolder(dir);
    }
};

void run(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0
        || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
}

std::string nameOf(int i) { return "IMG_" + std::to_string(10000 + i) + ".jpg"; }

void writeFiles(const fs::path& dir)
{
    fs::create_directories(dir);
    std::vector<char> bytes(fileSize, 'x');
    for (int i = 0; i < fileCount; ++i) {
        std::snprintf(bytes.data(), 16, "%d", i);
        std::ofstream(dir / nameOf(i), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const auto home = bench::makeHome("filing");
    QCoreApplication app(argc, argv);
    const auto pristine = home / "pristine";
    writeFiles(pristine);

    CountingLayer layer;
    test::testLayer().use(&layer);
    Importer importer(std::make_shared<PhotoLibrary>(home / "Photos Library", test::testDisk()));
    ImportSettings settings;
    settings.destination = Destination::folder;
    PairedDevice device;
    device.name = "Bench";

    std::vector<double> ours, cp;
    int flushes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Received files are on the disk before they are filed (the upload
        // flushes each), so the input is synced, untimed.
        const auto in = home / ("in-" + std::to_string(round));
        run({"cp", "-r", pristine.c_str(), in.c_str()});
        ::sync();
        settings.folder = home / ("Tree-" + std::to_string(round));
        layer.folderFlushes = 0;
        std::atomic<int> next = 0;
        auto t = Steady::now();
        std::vector<std::thread> workers;
        for (int w = 0; w < threads; ++w)
            workers.emplace_back([&] {
                for (int i; (i = next++) < fileCount;) {
                    IncomingMeta meta;
                    char hash[65];
                    std::snprintf(hash, sizeof hash, "%064x", i); // names differ: never compared
                    meta.hash = hash;
                    meta.size = fileSize;
                    meta.name = nameOf(i);
                    meta.taken = std::chrono::sys_days{std::chrono::year{2026} / 3 / 15};
                    importer.importFile(in / nameOf(i), meta, device, settings);
                }
            });
        for (auto& w : workers)
            w.join();
        ours.push_back(std::chrono::duration<double>(Steady::now() - t).count());
        flushes = layer.folderFlushes;

        const auto copy = home / ("cp-" + std::to_string(round));
        ::sync();
        t = Steady::now();
        run({"cp", "-r", pristine.c_str(), copy.c_str()});
        ::sync();
        cp.push_back(std::chrono::duration<double>(Steady::now() - t).count());
        fs::remove_all(copy);
        fs::remove_all(settings.folder);
        fs::remove_all(in);
    }
    test::testLayer().use(nullptr);
    std::error_code ec;
    fs::remove_all(home, ec);

    std::printf("files: %d of %zu KiB, %d threads\n", fileCount, fileSize / 1024, threads);
    std::printf("folder_filing: %.0f files/s\n", fileCount / median(ours));
    std::printf("cp_r_sync: %.0f files/s\n", fileCount / median(cp));
    std::printf("folder_flushes_per_file: %.2f\n", double(flushes) / fileCount);
    std::printf("ratio: %.2f x\n", median(cp) / median(ours));
    return 0;
}

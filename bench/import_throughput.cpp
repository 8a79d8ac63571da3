// Filing a 1 GiB file: into the folder tree (a move) and into the photo
// library (a move), each through the importer, beside a plain `cp` of the
// same file in the same run; and into both (a copy flushed to the disk, then
// the move), beside `cp` followed by `sync`.

#include "../tests/support/TestDisk.h"
#include "import/Importer.h"
#include "platform/PhotoLibrary.h"
#include "state/SupportFolder.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tavro;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::int64_t fileSize = std::int64_t(1) << 30;
constexpr int rounds = 5;

// The importer deletes staged files behind the scenes; wait until that is
// done so it never slows the next measurement.
void waitForStagingRemoval()
{
    for (;;) {
        std::error_code ec;
        if (fs::is_empty(supportFolderPath() / "Staging", ec) || ec)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Each timed step starts with nothing waiting to be written, so no step pays
// for the writeback of the one before.
double secondsOf(const std::function<void()>& fn)
{
    waitForStagingRemoval();
    ::sync();
    const auto t = Steady::now();
    fn();
    return std::chrono::duration<double>(Steady::now() - t).count();
}

void runCp(const fs::path& from, const fs::path& to)
{
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("cp");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp failed\n");
        std::exit(1);
    }
}

void writeSource(const fs::path& path)
{
    std::vector<char> block(1 << 20);
    std::mt19937_64 rng(42);
    for (auto& c : block)
        c = static_cast<char>(rng());
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t done = 0; done < fileSize; done += std::int64_t(block.size())) {
        block[0] = static_cast<char>(done >> 20); // no two blocks alike
        out.write(block.data(), std::streamsize(block.size()));
    }
}

double mbPerSecond(double seconds) { return double(fileSize) / 1e6 / seconds; }

} // namespace

int main(int argc, char** argv)
{
    const auto dir = fs::temp_directory_path() / ("tavro-bench-import-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    QCoreApplication app(argc, argv);

    const auto source = dir / "source.bin";
    writeSource(source);
    runCp(source, dir / "warm.bin"); // page cache warm for everyone
    fs::remove(dir / "warm.bin");

    IncomingMeta meta;
    meta.hash = std::string(64, 'a'); // never compared: every target is fresh
    meta.size = fileSize;
    meta.name = "movie.mp4";
    meta.kind = AssetKind::video;
    PairedDevice device;
    device.name = "Bench";

    auto library = std::make_shared<PhotoLibrary>(dir / "Photos Library", test::testDisk());
    library->setAuthorizationStatus(PhotoAuthorization::authorized);
    Importer importer(library);
    ImportSettings settings;
    settings.albumMode = AlbumMode::none;

    // Best of a few rounds each: the figures are about our code, not the disk's moods.
    double cp = 1e9, folder = 1e9, photos = 1e9, cpSync = 1e9, both = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto copyTarget = dir / ("cp-" + std::to_string(round) + ".bin");
        cp = std::min(cp, secondsOf([&] { runCp(source, copyTarget); }));
        fs::remove(copyTarget);

        // The importer consumes its input, so each run gets its own file (made
        // beforehand, untimed, on the same file system as the staging folder).
        const auto upload = dir / "upload.bin";
        runCp(source, upload);
        settings.destination = Destination::folder;
        settings.folder = dir / ("Tree-" + std::to_string(round));
        folder = std::min(folder, secondsOf([&] { importer.importFile(upload, meta, device, settings); }));
        fs::remove_all(settings.folder);

        runCp(source, upload);
        settings.destination = Destination::photos;
        photos = std::min(photos, secondsOf([&] { importer.importFile(upload, meta, device, settings); }));

        cpSync = std::min(cpSync, secondsOf([&] {
                              runCp(source, copyTarget);
                              ::sync();
                          }));
        fs::remove(copyTarget);
        runCp(source, upload);
        settings.destination = Destination::both;
        meta.hash = std::string(64, 'b' + round % 5); // a new asset each round
        both = std::min(both, secondsOf([&] { importer.importFile(upload, meta, device, settings); }));
        meta.hash = std::string(64, 'a');
        fs::remove_all(settings.folder);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf("file_size: %lld bytes\n", static_cast<long long>(fileSize));
    std::printf("cp: %.0f MB/s\n", mbPerSecond(cp));
    std::printf("folder_import: %.0f MB/s\n", mbPerSecond(folder));
    std::printf("photos_import: %.0f MB/s\n", mbPerSecond(photos));
    std::printf("cp_sync: %.0f MB/s\n", mbPerSecond(cpSync));
    std::printf("both_import: %.0f MB/s\n", mbPerSecond(both));
    std::printf("both_ratio: %.2f x\n", both / cpSync);
    std::printf("folder_ratio: %.2f x\n", folder / cp);
    std::printf("photos_ratio: %.3f x\n", photos / cp);
    // The limit: each import takes at most 1.2 times as long as cp.
    std::printf("ratio: %.2f\n", std::max(folder, photos) / cp);
    return 0;
}

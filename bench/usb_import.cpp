// Imports from libgphoto2's Directory Browse camera: 1,000 small photos, then
// one 1 GiB video, into the folder destination of a fresh temporary home.
// Prints the small-file rate, the large-file throughput and the peak memory.

#include "BenchSupport.h"
#include "import/InFlightUploads.h"
#include "import/USBImporter.h"
#include "platform/GPhotoCamera.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"
#include "state/SupportFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace tavro;

namespace {

constexpr int kSmallFiles = 1000;
// Exactly 256 blocks of the 4 MiB that writeLargeFile writes, so its loop ends on this size
// without a partial block.
constexpr std::int64_t kLargeBytes = std::int64_t(1) << 30;

void writeSmallFiles(const fs::path& folder)
{
    fs::create_directories(folder);
    for (int i = 0; i < kSmallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        std::ofstream out(folder / name, std::ios::binary);
        // A JPEG start and distinct bytes: every file is new by content.
        std::string body(2048, static_cast<char>('a' + i % 26));
        // The index keeps the contents apart, since the fill letter repeats every 26 files: 0 and
        // 26 both carry 2,048 times 'a', but one has "0" before it and the other "26".
        out << "\xFF\xD8\xFF\xFE" << i << body;
    }
}

void writeLargeFile(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    std::string block(4 << 20, '\0');
    for (std::int64_t done = 0; done < kLargeBytes; done += static_cast<std::int64_t>(block.size())) {
        // A shift by 22 divides by 4 MiB, so this is the block's number: 0 for the first, 1 at
        // offset 4,194,304, up to 255 for the last. No two blocks of the file are equal.
        block[0] = static_cast<char>(done >> 22);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// Attaches the folder as a camera, imports everything on it and returns the seconds the run took.
double importAll(USBImporter& usb, const fs::path& folder, const std::string& name)
{
    auto camera = bench::attachDiskCamera(usb, folder, name);
    const std::string id = "disk:" + folder.string();

    QEventLoop loop;
    // Connected before the start, so the loop already listens when the run reports its end.
    QObject::connect(&usb, &USBImporter::importFinished, &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    usb.startImport(id);
    loop.exec();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto phone = usb.phone(id);
    // A partial run would give a rate for files that never arrived, so it ends the benchmark
    // instead of returning a time.
    if (!phone || phone->imported != phone->runCount) {
        std::fprintf(stderr, "import of %s incomplete: %s\n", name.c_str(),
                     phone && phone->message ? phone->message->c_str() : "?");
        std::exit(1);
    }
    usb.deviceRemoved(camera);
    return secs;
}

// Linux reports ru_maxrss in KiB, hence the division. It is the high-water mark of the whole
// process, with the writing of the test files included.
long peakRSSMB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path root = bench::makeHome("usb");
    QCoreApplication app(argc, argv);
    {
        // Stored in the settings file, where the model reads them.
        UserDefaults settings(UserDefaults::standardFileName());
        settings.setValue("destination", "folder");
        settings.setValue("folderPath", QString::fromStdString((root / "Imported").string()));
    }

    const fs::path smallPhone = root / "phone-small";
    const fs::path largePhone = root / "phone-large";
    writeSmallFiles(smallPhone / "DCIM/Camera");
    writeLargeFile(largePhone / "DCIM/Camera/VID_large.mp4");

    int rc = 0;
    {
        // This scope destroys the importer first, then the model it refers to, both before the
        // home folder is deleted.
        AppModel model;
        USBImporter::Options options;
        // An empty list means no cameras found, so real devices on this machine stay out of the
        // run and the importer sees the attached folders.
        options.browser.source = [] { return std::optional<std::vector<CameraPort>>(std::vector<CameraPort>{}); };
        USBImporter usb(model, std::make_shared<InFlightUploads>(), std::move(options));

        const double smallSecs = importAll(usb, smallPhone, "Small Phone");
        std::printf("small_files: %d files\n", kSmallFiles);
        std::printf("small_files_rate: %.1f files/s\n", kSmallFiles / smallSecs);

        const double largeSecs = importAll(usb, largePhone, "Large Phone");
        std::printf("large_file: %lld MB\n", static_cast<long long>(kLargeBytes / 1000000));
        // Decimal megabytes, as in the size above: 1,073,741,824 bytes in 10 s print as 107.4
        // MB/s.
        std::printf("large_file_rate: %.1f MB/s\n", static_cast<double>(kLargeBytes) / 1e6 / largeSecs);
        std::printf("peak_rss: %ld MB\n", peakRSSMB());
        model.saveNow();
    }
    std::error_code ec;
    // With the error code this overload reports a failed removal without throwing, so cleanup
    // cannot change the result.
    fs::remove_all(root, ec);
    return rc;
}

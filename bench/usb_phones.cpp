// The USB side with nothing attached and with two phones at once.
//
// Idle: the process's CPU over a quiet minute (argument: other seconds) with
// the USB importer browsing, once with a hotplug monitor (udev's where it
// runs, else one that, like udev's on a quiet bus, hears nothing) and once
// with none, where detection polls. Beside them the CPU of one detection
// pass and what polling every 2 s would cost.
//
// Two phones: libgphoto2's Directory Browse cameras of 1,000 small files
// each, one imported alone, then two at once; files per second, and cp's
// rate for the same files in the same run.

#include "BenchSupport.h"
#include "import/InFlightUploads.h"
#include "import/USBImporter.h"
#include "platform/CameraThread.h"
#include "platform/GPhotoCamera.h"
#include "platform/UserDefaults.h"
#include "state/AppModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace fs = std::filesystem;
using namespace tavro;

namespace {

constexpr int kFiles = 1000;

double processCPUSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct QuietMonitor : USBHotplugMonitor {};

// Percent of one core that the process used while the importer browsed.
double idleCPU(AppModel& model, USBHotplugFactory monitor, double seconds, bool& hadMonitor)
{
    USBImporter::Options options;
    options.browser.monitor = std::move(monitor);
    USBImporter usb(model, std::make_shared<InFlightUploads>(), std::move(options));
    usb.start();
    hadMonitor = usb.browser().hasMonitor();
    // The pass at start is the same either way; the quiet time after it is measured.
    runFor(1);
    const double cpu0 = processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    runFor(seconds);
    return (processCPUSeconds() - cpu0) / secondsSince(start) * 100;
}

// CPU time of one detection pass on the camera thread.
double detectionPassMs()
{
    std::promise<double> done;
    CameraThread::process().post([&](bool) {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        gphotoAutodetect();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        done.set_value(static_cast<double>(b.tv_sec - a.tv_sec) * 1e3
                       + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6);
    });
    return done.get_future().get();
}

void writeFiles(const fs::path& folder, const std::string& tag)
{
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%s_%04d.jpg", tag.c_str(), i);
        std::ofstream out(folder / name, std::ios::binary);
        // A JPEG start and bytes of its own: every file is new by content.
        out << "\xFF\xD8\xFF\xFE" << tag << i << std::string(2048, static_cast<char>('a' + i % 26));
    }
}

// Imports the phones at once; returns the seconds until the last run ended.
double importAtOnce(USBImporter& usb, const std::vector<fs::path>& folders)
{
    std::vector<std::shared_ptr<CameraDevice>> cameras;
    std::vector<std::string> ids;
    for (const auto& f : folders) {
        cameras.push_back(bench::attachDiskCamera(usb, f, f.filename().string()));
        ids.push_back("disk:" + f.string());
    }
    const auto start = std::chrono::steady_clock::now();
    for (const auto& id : ids)
        usb.startImport(id);
    auto running = [&] {
        for (const auto& id : ids)
            if (usb.isRunning(id))
                return true;
        return false;
    };
    while (running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double secs = secondsSince(start);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto phone = usb.phone(ids[i]);
        if (!phone || phone->imported != kFiles) {
            std::fprintf(stderr, "import of %s incomplete: %s\n", ids[i].c_str(),
                         phone && phone->message ? phone->message->c_str() : "?");
            std::exit(1);
        }
        usb.deviceRemoved(cameras[i]);
    }
    return secs;
}

double cpSeconds(const std::vector<fs::path>& folders, const fs::path& target)
{
    fs::create_directories(target);
    std::string command = "cp -r";
    for (const auto& f : folders)
        command += " '" + f.string() + "'";
    command += " '" + target.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cp failed\n");
        std::exit(1);
    }
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 60;
    const fs::path root = bench::makeHome("phones");
    QCoreApplication app(argc, argv);
    {
        // Stored in the settings file, where the model reads them.
        UserDefaults settings(UserDefaults::standardFileName());
        settings.setValue("destination", "folder");
        settings.setValue("folderPath", QString::fromStdString((root / "Imported").string()));
    }
    {
        AppModel model;

        bool real = false;
        bool monitored = false;
        const double withMonitor = idleCPU(
            model,
            [&real](std::function<void()> changed) -> std::unique_ptr<USBHotplugMonitor> {
                if (auto m = openUSBHotplugMonitor(std::move(changed))) {
                    real = true;
                    return m;
                }
                return std::make_unique<QuietMonitor>();
            },
            idleSeconds, monitored);
        bool polledMonitor = true;
        const double withoutMonitor = idleCPU(model, nullptr, idleSeconds, polledMonitor);
        if (!monitored || polledMonitor) {
            std::fprintf(stderr, "the browser did not take the monitor as given\n");
            return 1;
        }
        const double pass = detectionPassMs();
        std::printf("usb_idle_seconds: %.0f s\n", idleSeconds);
        std::printf("usb_idle_hotplug_monitor: %s\n", real ? "udev" : "stand-in (no udev running here)");
        std::printf("usb_idle_cpu: %.4f %% of a core\n", withMonitor);
        std::printf("usb_idle_cpu_polling_30s: %.4f %% of a core\n", withoutMonitor);
        std::printf("usb_detection_pass_cpu: %.1f ms\n", pass);
        std::printf("usb_idle_cpu_polling_2s_estimate: %.2f %% of a core\n", pass / 2000 * 100);

        const fs::path alone = root / "phone-alone";
        const fs::path first = root / "phone-first";
        const fs::path second = root / "phone-second";
        writeFiles(alone / "DCIM/Camera", "alone");
        writeFiles(first / "DCIM/Camera", "first");
        writeFiles(second / "DCIM/Camera", "second");

        USBImporter usb(model, std::make_shared<InFlightUploads>());
        const double oneSecs = importAtOnce(usb, {alone});
        const double twoSecs = importAtOnce(usb, {first, second});
        const double cpSecs = cpSeconds({first, second}, root / "cp-copy");
        const double oneRate = kFiles / oneSecs;
        const double twoRate = 2 * kFiles / twoSecs;
        std::printf("usb_one_phone: %.1f files/s\n", oneRate);
        std::printf("usb_two_phones_at_once: %.1f files/s\n", twoRate);
        std::printf("cp_same_files: %.1f files/s\n", 2 * kFiles / cpSecs);
        std::printf("ratio: %.2f\n", twoRate / oneRate);
        model.saveNow();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

#pragma once
// Shared by the benchmarks: a fresh temporary HOME, a "devices.json" of many
// paired phones, and a folder attached as a USB phone through libgphoto2's
// Directory Browse driver.

#include "import/USBImporter.h"
#include "platform/GPhotoCamera.h"
#include "state/Records.h"
#include "state/StateFiles.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavro::bench {

// name: part of the folder's name under /tmp.
inline std::filesystem::path makeHome(const std::string& name)
{
    std::string pattern = "/tmp/tavro-bench-" + name + "-XXXXXX";
    const char* dir = ::mkdtemp(pattern.data());
    if (!dir) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::filesystem::path root(dir);
    ::setenv("HOME", dir, 1);
    ::setenv("XDG_DATA_HOME", (root / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / ".cache").c_str(), 1);
    return root;
}

// Writes support/"devices.json" with count phones, each synced some hours ago.
inline void writeDevicesFile(const std::filesystem::path& support, int count)
{
    std::vector<PairedDevice> devices;
    for (int i = 0; i < count; ++i) {
        PairedDevice d;
        d.id = "phone-" + std::to_string(i);
        d.name = "Phone " + std::to_string(i);
        d.model = "Pixel 8";
        d.manufacturer = "Google";
        d.publicKey = Bytes(65, static_cast<std::uint8_t>(i));
        d.pairedAt = Clock::now() - std::chrono::hours(24 * 30);
        d.lastSeen = d.lastSync = Clock::now() - std::chrono::hours(i % 100);
        d.photos = i;
        d.bytes = 1'000'000LL * i;
        devices.push_back(d);
    }
    std::filesystem::create_directories(support);
    std::ofstream(support / "devices.json") << encodeDevices(devices);
}

// A process's memory in megabytes: its peak ("VmHWM") or what it holds now ("VmRSS").
inline double residentMegabytes(const std::string& pid = "self", const std::string& field = "VmRSS")
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// Attaches folder as a phone and waits until its files are counted.
inline std::shared_ptr<CameraDevice> attachDiskCamera(USBImporter& usb, const std::filesystem::path& folder,
                                                      const std::string& name)
{
    auto camera = std::make_shared<GPhotoCamera>(CameraPort{"Directory Browse", "disk:" + folder.string()},
                                                 GPhotoCamera::Options{name, std::chrono::milliseconds(2000)});
    const std::string id = "disk:" + folder.string();
    usb.deviceAdded(camera);
    while (!usb.phone(id) || !usb.phone(id)->ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return camera;
}

} // namespace tavro::bench

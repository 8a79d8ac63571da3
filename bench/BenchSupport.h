#pragma once
// Shared by the benchmarks: a fresh temporary HOME, and a folder attached
// as a USB phone through libgphoto2's Directory Browse driver.

#include "import/USBImporter.h"
#include "platform/GPhotoCamera.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

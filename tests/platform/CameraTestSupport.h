#pragma once
// Waiting for main-thread reports without fixed sleeps, a delegate that
// writes down what a camera told it, and a hotplug monitor the test drives.

#include "platform/CameraDevice.h"
#include "platform/USBHotplugMonitor.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test {

// Runs the event loop until pred holds or timeout passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

struct RecordingDelegate : CameraDeviceDelegate {
    std::vector<std::string> events;
    void cameraSessionFailed(CameraDevice&, const std::string& error) override { events.push_back("failed: " + error); }
    void cameraAccessRestricted(CameraDevice&) override { events.push_back("restricted"); }
    void cameraCatalogReady(CameraDevice&) override { events.push_back("catalogue"); }
    void cameraItemsAdded(CameraDevice&) override { events.push_back("added"); }
};

// Stands in for udev's monitor; event() is a USB device coming or going.
struct FakeHotplug {
    struct Monitor : USBHotplugMonitor {
        FakeHotplug& owner;
        explicit Monitor(FakeHotplug& o) : owner(o) { owner.open = true; }
        ~Monitor() override
        {
            owner.open = false;
            owner.changed = nullptr;
        }
    };
    std::function<void()> changed;
    bool open = false;
    bool available = true; // false: no monitor can be opened

    USBHotplugFactory factory()
    {
        return [this](std::function<void()> c) -> std::unique_ptr<USBHotplugMonitor> {
            if (!available)
                return nullptr;
            changed = std::move(c);
            return std::make_unique<Monitor>(*this);
        };
    }
    void event()
    {
        if (changed)
            changed();
    }
};

} // namespace tavro::test

#pragma once
// Waiting for main-thread reports without fixed sleeps, and a delegate that
// writes down what a camera told it.

#include "platform/CameraDevice.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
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
    void cameraSessionFailed(CameraDevice&, const std::string& error) override
    {
        events.push_back("failed: " + error);
    }
    void cameraAccessRestricted(CameraDevice&) override { events.push_back("restricted"); }
    void cameraCatalogReady(CameraDevice&) override { events.push_back("catalogue"); }
    void cameraItemsAdded(CameraDevice&) override { events.push_back("added"); }
};

} // namespace tavro::test

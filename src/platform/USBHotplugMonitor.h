#pragma once
// Tells when a USB device is attached or detached, from udev's monitor,
// so camera detection runs when something changes instead of on a timer.

#include <functional>
#include <memory>

namespace tavro {

// Reports while it exists; the callback runs on the thread that opened it
// (the main thread), once per add or remove event.
class USBHotplugMonitor {
public:
    virtual ~USBHotplugMonitor() = default;
};

using USBHotplugFactory = std::function<std::unique_ptr<USBHotplugMonitor>(std::function<void()> changed)>;

// udev's monitor on the "usb" subsystem; nullptr where none can be opened
// (no udev running, as in many containers).
std::unique_ptr<USBHotplugMonitor> openUSBHotplugMonitor(std::function<void()> changed);

} // namespace tavro

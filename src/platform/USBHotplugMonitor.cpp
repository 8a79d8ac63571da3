/*
 * Turns udev's add and remove events for USB devices into a plain callback. Opening builds the
 * udev context and the monitor and hands both to one object, which releases them at its end. From
 * then on a socket notifier on the monitor's descriptor wakes the drain loop whenever events are
 * queued, so the opening thread needs a running Qt event loop.
 */
#include "USBHotplugMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <unistd.h>

#include <cstring>

namespace tavro {
namespace {

class UdevMonitor final : public USBHotplugMonitor {
public:
    UdevMonitor(udev* u, udev_monitor* monitor, std::function<void()> changed)
        : udev_(u), monitor_(monitor), changed_(std::move(changed)),
          notifier_(udev_monitor_get_fd(monitor), QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { drain(); });
    }

    ~UdevMonitor() override
    {
        // The notifier goes quiet before the monitor is released, because the last unref closes
        // the descriptor it watches.
        notifier_.setEnabled(false);
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

private:
    // Every queued event is read, or the notifier would fire again at once.
    void drain()
    {
        // Events read in one pass share a single call: three adds queued together give one
        // callback, and a pass with only other actions, such as "change", gives none.
        bool relevant = false;
        while (udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                relevant = true;
            udev_device_unref(device);
        }
        if (relevant && changed_)
            changed_();
    }

    udev* udev_;
    udev_monitor* monitor_;
    std::function<void()> changed_;
    QSocketNotifier notifier_;
};

} // namespace

std::unique_ptr<USBHotplugMonitor> openUSBHotplugMonitor(std::function<void()> changed)
{
    // Without a running udev the monitor opens but never hears anything
    // (libudev itself then joins no group): that is no monitor.
    if (::access("/run/udev/control", F_OK) != 0)
        return nullptr;
    udev* u = udev_new();
    if (!u)
        return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
        if (monitor)
            udev_monitor_unref(monitor);
        udev_unref(u);
        return nullptr;
    }
    return std::make_unique<UdevMonitor>(u, monitor, std::move(changed));
}

} // namespace tavro

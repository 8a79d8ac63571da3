#pragma once
// Finds the cameras attached now and reports them as they come and go, on
// the main thread. Detection runs once at start and again after each USB
// add or remove event (settled, since a phone brings several interfaces);
// only where no hotplug monitor can be opened does it fall back to a slow
// poll. Each pass is a job on the CameraThread. The source, the monitor and
// the timer are injectable so tests add cameras by hand.

#include "CameraDevice.h"
#include "GPhotoCamera.h"
#include "Timer.h"
#include "USBHotplugMonitor.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro {

class CameraBrowserDelegate {
public:
    virtual ~CameraBrowserDelegate() = default;
    virtual void deviceAdded(const std::shared_ptr<CameraDevice>& camera) = 0;
    virtual void deviceRemoved(const std::shared_ptr<CameraDevice>& camera) = 0;
};

class CameraBrowser {
public:
    // Runs on the CameraThread; nullopt when detection failed (nothing is
    // added or removed then).
    using Source = std::function<std::optional<std::vector<CameraPort>>()>;
    // Runs on the main thread for each newly found port.
    using Factory = std::function<std::shared_ptr<CameraDevice>(const CameraPort&)>;

    struct Options {
        Source source = gphotoAutodetect;
        Factory factory = makeGPhotoCamera;
        USBHotplugFactory monitor = openUSBHotplugMonitor;
        // From the last hotplug event to the detection it causes.
        std::chrono::milliseconds settle{500};
        // How often to detect where there is no hotplug monitor.
        std::chrono::milliseconds pollInterval{30000};
        TimerFactory makeTimer = makeQtTimer;
    };

    CameraBrowser();
    explicit CameraBrowser(Options options);
    ~CameraBrowser();
    CameraBrowser(const CameraBrowser&) = delete;
    CameraBrowser& operator=(const CameraBrowser&) = delete;

    void setDelegate(CameraBrowserDelegate* delegate) { delegate_ = delegate; }
    // Opens the hotplug monitor and detects at once.
    void start();
    void stop();
    // Watching hotplug events (else polling).
    bool hasMonitor() const { return monitor_ != nullptr; }
    // One detection pass now (also while stopped). Asked for during a pass,
    // another pass follows it, so a change seen meanwhile is not missed.
    void detectNow();

    std::vector<std::shared_ptr<CameraDevice>> devices() const;

private:
    void hotplug();
    void apply(const std::optional<std::vector<CameraPort>>& ports);

    Options options_;
    CameraBrowserDelegate* delegate_ = nullptr;
    std::unique_ptr<SingleShotTimer> timer_;
    std::unique_ptr<USBHotplugMonitor> monitor_;
    std::map<CameraPort, std::shared_ptr<CameraDevice>> known_;
    std::vector<CameraPort> order_;
    struct Life {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    bool browsing_ = false;
    bool detecting_ = false;
    bool again_ = false;
};

} // namespace tavro

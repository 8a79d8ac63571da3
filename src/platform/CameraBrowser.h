#pragma once
// Finds the cameras attached now and reports them as they come and go, on
// the main thread. Detection runs every interval on a thread of its own; the
// source and the timer are injectable so tests add cameras by hand.

#include "CameraDevice.h"
#include "GPhotoCamera.h"
#include "Timer.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class CameraWorker;

class CameraBrowserDelegate {
public:
    virtual ~CameraBrowserDelegate() = default;
    virtual void deviceAdded(const std::shared_ptr<CameraDevice>& camera) = 0;
    virtual void deviceRemoved(const std::shared_ptr<CameraDevice>& camera) = 0;
};

class CameraBrowser {
public:
    // Runs on the browser's own thread; nullopt when detection failed (nothing
    // is added or removed then).
    using Source = std::function<std::optional<std::vector<CameraPort>>()>;
    // Runs on the main thread for each newly found port.
    using Factory = std::function<std::shared_ptr<CameraDevice>(const CameraPort&)>;

    struct Options {
        Source source = gphotoAutodetect;
        Factory factory = makeGPhotoCamera;
        std::chrono::milliseconds interval{2000};
        TimerFactory makeTimer = makeQtTimer;
    };

    CameraBrowser();
    explicit CameraBrowser(Options options);
    ~CameraBrowser();
    CameraBrowser(const CameraBrowser&) = delete;
    CameraBrowser& operator=(const CameraBrowser&) = delete;

    void setDelegate(CameraBrowserDelegate* delegate) { delegate_ = delegate; }
    // Detects at once, then every interval.
    void start();
    void stop();
    bool isBrowsing() const { return browsing_; }
    // One detection pass now (also while stopped); a pass already under way
    // makes this a no-op.
    void pollNow();

    std::vector<std::shared_ptr<CameraDevice>> devices() const;

private:
    void apply(const std::optional<std::vector<CameraPort>>& ports);
    void scheduleNext();

    Options options_;
    CameraBrowserDelegate* delegate_ = nullptr;
    std::unique_ptr<SingleShotTimer> timer_;
    std::unique_ptr<CameraWorker> worker_;
    std::map<CameraPort, std::shared_ptr<CameraDevice>> known_;
    std::vector<CameraPort> order_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool browsing_ = false;
    bool polling_ = false;
};

} // namespace tavro

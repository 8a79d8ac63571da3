#include "CameraBrowser.h"

#include "CameraThread.h"
#include "MainThread.h"

#include <algorithm>

namespace tavro {

CameraBrowser::CameraBrowser() : CameraBrowser(Options{}) {}

CameraBrowser::CameraBrowser(Options options) : options_(std::move(options)), timer_(options_.makeTimer()) {}

CameraBrowser::~CameraBrowser()
{
    // Waits for a pass under way: the source may use what its owner is
    // about to let go.
    {
        std::lock_guard lock(life_->mutex);
        life_->alive = false;
    }
    timer_->cancel();
}

void CameraBrowser::start()
{
    if (browsing_)
        return;
    browsing_ = true;
    if (options_.monitor)
        monitor_ = options_.monitor([this] { hotplug(); });
    detectNow();
}

void CameraBrowser::stop()
{
    browsing_ = false;
    monitor_.reset();
    timer_->cancel();
}

void CameraBrowser::hotplug()
{
    // Each event restarts the wait: one pass once the device has settled.
    if (browsing_)
        timer_->start(options_.settle, [this] { detectNow(); });
}

void CameraBrowser::detectNow()
{
    if (detecting_) {
        again_ = true;
        return;
    }
    detecting_ = true;
    CameraThread::process().post([life = life_, source = options_.source, this](bool shuttingDown) {
        std::optional<std::vector<CameraPort>> ports;
        {
            std::lock_guard lock(life->mutex);
            if (!life->alive)
                return;
            if (!shuttingDown)
                ports = source();
        }
        postToMain([this, life, ports = std::move(ports)] {
            // The main thread alone clears alive: no lock needed to read it here.
            if (!life->alive)
                return;
            detecting_ = false;
            apply(ports);
            if (again_) {
                again_ = false;
                detectNow();
            } else if (browsing_ && !monitor_) {
                timer_->start(options_.pollInterval, [this] { detectNow(); });
            }
        });
    });
}

void CameraBrowser::apply(const std::optional<std::vector<CameraPort>>& ports)
{
    if (!ports)
        return;
    // Gone first, so a phone moved to another port is removed before it is added again.
    for (auto it = order_.begin(); it != order_.end();) {
        if (std::find(ports->begin(), ports->end(), *it) != ports->end()) {
            ++it;
            continue;
        }
        auto camera = known_[*it];
        known_.erase(*it);
        it = order_.erase(it);
        if (delegate_ && camera)
            delegate_->deviceRemoved(camera);
    }
    for (const auto& port : *ports) {
        if (known_.count(port))
            continue;
        auto camera = options_.factory(port);
        if (!camera)
            continue;
        known_[port] = camera;
        order_.push_back(port);
        if (delegate_)
            delegate_->deviceAdded(camera);
    }
}

std::vector<std::shared_ptr<CameraDevice>> CameraBrowser::devices() const
{
    std::vector<std::shared_ptr<CameraDevice>> out;
    for (const auto& port : order_)
        out.push_back(known_.at(port));
    return out;
}

} // namespace tavro

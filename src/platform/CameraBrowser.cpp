#include "CameraBrowser.h"

#include "CameraWorker.h"
#include "MainThread.h"

#include <algorithm>

namespace tavro {

CameraBrowser::CameraBrowser() : CameraBrowser(Options{}) {}

CameraBrowser::CameraBrowser(Options options)
    : options_(std::move(options)), timer_(options_.makeTimer()), worker_(std::make_unique<CameraWorker>())
{
}

CameraBrowser::~CameraBrowser()
{
    *alive_ = false;
    timer_->cancel();
    worker_.reset();
}

void CameraBrowser::start()
{
    if (browsing_)
        return;
    browsing_ = true;
    pollNow();
}

void CameraBrowser::stop()
{
    browsing_ = false;
    timer_->cancel();
}

void CameraBrowser::pollNow()
{
    if (polling_)
        return;
    polling_ = true;
    timer_->cancel();
    worker_->post([this, alive = std::weak_ptr<bool>(alive_), source = options_.source](bool shuttingDown) {
        if (shuttingDown)
            return;
        auto ports = source();
        postToMain([this, alive, ports = std::move(ports)] {
            auto a = alive.lock();
            if (!a || !*a)
                return;
            polling_ = false;
            apply(ports);
            scheduleNext();
        });
    });
}

void CameraBrowser::scheduleNext()
{
    if (browsing_)
        timer_->start(options_.interval, [this] { pollNow(); });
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

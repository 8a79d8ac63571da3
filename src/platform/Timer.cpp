/*
 * Backs the single-shot timer interface with a QTimer that holds at most one callback, replaced by
 * each start and dropped by cancel.
 */
#include "Timer.h"

#include <QTimer>

namespace tavro {
namespace {

class QtSingleShotTimer final : public SingleShotTimer {
public:
    QtSingleShotTimer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback is moved out before it runs, so that it may call start() on this same
            // timer without the new callback being cleared afterwards.
            auto fn = std::move(fn_);
            fn_ = nullptr;
            if (fn)
                fn();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        fn_ = std::move(fn);
        timer_.start(delay);
    }

    void cancel() override
    {
        timer_.stop();
        fn_ = nullptr;
    }

    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fn_;
};

} // namespace

std::unique_ptr<SingleShotTimer> makeQtTimer() { return std::make_unique<QtSingleShotTimer>(); }

} // namespace tavro

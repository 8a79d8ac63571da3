#include "SteadyTimer.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <utility>

namespace tavro {
namespace {

class SteadyTimer final : public SingleShotTimer {
public:
    explicit SteadyTimer(const asio::any_io_executor& executor) : timer_(executor) {}

    void start(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        armed_ = true;
        timer_.expires_after(delay); // a wait still pending ends as cancelled
        // The handler holds nothing of this object: it may run after it is gone.
        timer_.async_wait([fn = std::move(fn)](const asio::error_code& ec) {
            if (!ec)
                fn();
        });
    }
    void cancel() override
    {
        armed_ = false;
        timer_.cancel();
    }
    bool isActive() const override { return armed_ && timer_.expiry() > std::chrono::steady_clock::now(); }

private:
    asio::steady_timer timer_;
    bool armed_ = false;
};

} // namespace

std::unique_ptr<SingleShotTimer> makeSteadyTimer(const asio::any_io_executor& executor)
{
    return std::make_unique<SteadyTimer>(executor);
}

} // namespace tavro

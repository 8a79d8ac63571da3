/*
 * Implements the session deadline with one steady_timer, which every arm() and cancel() acts on.
 */
#include "SessionDeadline.h"

#include <asio/steady_timer.hpp>

namespace tavro {
namespace {

class SteadyDeadline final : public SessionDeadline {
public:
    explicit SteadyDeadline(const asio::any_io_executor& executor) : timer_(executor) {}

    void arm(std::chrono::milliseconds after, std::function<void()> fired) override
    {
        timer_.expires_after(after);
        // Setting the new expiry has aborted any wait still pending; its handler then gets an
        // error code and drops its call, so only the latest deadline fires.
        timer_.async_wait([fired = std::move(fired)](const asio::error_code& ec) {
            if (!ec)
                fired();
        });
    }
    void cancel() override { timer_.cancel(); }

private:
    asio::steady_timer timer_;
};

} // namespace

std::unique_ptr<SessionDeadline> makeSteadyDeadline(const asio::any_io_executor& executor)
{
    return std::make_unique<SteadyDeadline>(executor);
}

} // namespace tavro

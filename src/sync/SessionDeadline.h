#pragma once
// A session's handshake deadline: once armed, calls `fired` on the session's
// executor when the time has passed, unless cancelled before. Cancelling
// cannot take back a call already queued; the session tells a late one by
// its generation. The server hands each session one from a factory, so a
// test can deliver a call as late as it likes.

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace tavro {

class SessionDeadline {
public:
    virtual ~SessionDeadline() = default;
    // Replaces the deadline armed before.
    virtual void arm(std::chrono::milliseconds after, std::function<void()> fired) = 0;
    virtual void cancel() = 0;
};

using MakeSessionDeadline = std::function<std::unique_ptr<SessionDeadline>(const asio::any_io_executor& executor)>;

// A steady_timer on executor.
std::unique_ptr<SessionDeadline> makeSteadyDeadline(const asio::any_io_executor& executor);

} // namespace tavro

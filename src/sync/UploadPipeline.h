#pragma once
// Carries one session's data frames from the network thread to its partial
// file. Each frame, already opened in its receive buffer, is hashed on one
// worker while another writes it, each stage in arrival order. A few frames
// are in flight per session, and the bytes held by all sessions together are
// bounded, so many phones cannot make the Mac hold gigabytes. The buffers
// travel, not copies of their bytes.
//
// Everything but ByteBudget::release runs on the session's executor (a strand).

#include "sync/FramedConnection.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tavro {

class IncomingUpload;

// Bytes of frame buffers held by the pipelines of all sessions.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}

    // Waits until size more bytes fit, in the order asked. A request larger
    // than the whole budget is let through once nothing else is held.
    asio::awaitable<void> acquire(std::size_t size);
    // Any thread.
    void release(std::size_t size);
    std::size_t held() const;
    std::size_t limit() const { return limit_; }

private:
    bool fits(std::size_t size) const { return held_ == 0 || held_ + size <= limit_; }

    struct Waiter {
        std::size_t size;
        std::function<void()> resume;
    };
    mutable std::mutex mutex_;
    const std::size_t limit_;
    std::size_t held_ = 0;
    std::deque<Waiter> waiters_;
};

class UploadPipeline {
public:
    // Stage work runs on workers, each stage on a strand of its own.
    UploadPipeline(asio::any_io_executor session, asio::any_io_executor workers, std::shared_ptr<ByteBudget> budget,
                   std::size_t maxFrames);
    ~UploadPipeline();
    UploadPipeline(const UploadPipeline&) = delete;
    UploadPipeline& operator=(const UploadPipeline&) = delete;

    // Waits for room for one more frame of this many buffer bytes, then
    // rethrows the first failure of an earlier frame's write. Every reserve
    // is followed by one push.
    asio::awaitable<void> reserve(std::size_t bytes);
    // Hands the frame (payload lies inside buffer) to the workers and counts
    // it as received by upload.
    void push(std::shared_ptr<IncomingUpload> upload, FramedConnection::ReceiveBuffer buffer,
              std::span<const std::uint8_t> payload);
    // Waits until every frame pushed is written and hashed, then rethrows the
    // first write failure, once. Spare buffers beyond one are let go, but
    // for small ones up to a few MiB.
    asio::awaitable<void> drain();
    // The buffer of a finished frame, for the next read; empty when none.
    FramedConnection::ReceiveBuffer recycle();

    std::size_t framesInFlight() const;

    struct State;

private:
    asio::awaitable<void> waitWhile(const std::function<bool()>& busy);

    std::shared_ptr<State> state_;
    std::size_t reserved_ = 0; // budget bytes of the reserve awaiting its push
};

} // namespace tavro

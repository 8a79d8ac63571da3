#include "FramedConnection.h"

#include "sync/AsyncWait.h"
#include "sync/WireConstants.h"
#include "sync/WireError.h"

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tavro {
namespace {

// Lets writeFrame() wait for its own frame; any thread may complete it.
struct Completion {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr error;
    std::function<void()> waiter;

    void complete(std::exception_ptr e)
    {
        std::unique_lock lock(mutex);
        done = true;
        error = std::move(e);
        auto w = std::exchange(waiter, nullptr);
        lock.unlock();
        if (w)
            w();
    }
};

struct Outgoing {
    Bytes frame;
    std::shared_ptr<Completion> completion; // null for sendFrame
};

// After cancel() with frames still queued, this long is allowed for them to
// leave (the answer to "bye") before the stream is closed regardless.
constexpr std::chrono::seconds kDrainGrace{2};

} // namespace

struct FramedConnection::Shared {
    std::shared_ptr<ByteStream> stream;
    std::mutex mutex;
    std::deque<Outgoing> queue; // front is being written while `writing`
    bool writing = false;
    bool cancelled = false;
    std::exception_ptr broken;                 // a write failed: later frames fail the same way
    std::shared_ptr<asio::steady_timer> grace; // touched only on the stream's executor

    void failAll(std::unique_lock<std::mutex>& lock, std::exception_ptr error)
    {
        std::deque<Outgoing> dropped;
        dropped.swap(queue);
        lock.unlock();
        for (auto& o : dropped)
            if (o.completion)
                o.completion->complete(error);
        lock.lock();
    }
};

namespace {

using Shared = FramedConnection::Shared;

// The one writer: takes frames from the front of the queue until it is empty.
asio::awaitable<void> drain(std::shared_ptr<Shared> s)
{
    for (;;) {
        std::unique_lock lock(s->mutex);
        if (s->queue.empty()) {
            s->writing = false;
            if (s->cancelled) {
                lock.unlock();
                if (s->grace)
                    s->grace->cancel();
                s->stream->close();
            }
            co_return;
        }
        // Only this coroutine pops, and deque::push_back keeps references valid.
        Outgoing& front = s->queue.front();
        lock.unlock();

        std::exception_ptr error;
        try {
            co_await s->stream->writeAll(front.frame);
        } catch (...) {
            error = std::current_exception();
        }

        lock.lock();
        auto completion = std::move(front.completion);
        s->queue.pop_front();
        if (error) {
            s->broken = error;
            s->failAll(lock, error);
            s->writing = false;
        }
        lock.unlock();
        if (completion)
            completion->complete(error);
        if (error) {
            // The next read reports the broken stream; close only when asked to.
            if (s->cancelled)
                s->stream->close();
            co_return;
        }
    }
}

asio::awaitable<void> awaitCompletion(std::shared_ptr<Completion> completion)
{
    co_await detail::waitUntil(completion->mutex, completion->waiter, [&] { return completion->done; });
    std::exception_ptr error;
    {
        std::lock_guard lock(completion->mutex);
        error = completion->error;
    }
    if (error)
        std::rethrow_exception(error);
}

void enqueue(const std::shared_ptr<Shared>& s, Outgoing outgoing)
{
    std::unique_lock lock(s->mutex);
    std::exception_ptr refused = s->broken;
    if (!refused && s->cancelled)
        refused = std::make_exception_ptr(WireError::closed());
    if (refused) {
        lock.unlock();
        if (outgoing.completion)
            outgoing.completion->complete(refused);
        return;
    }
    if (s->writing) {
        s->queue.push_back(std::move(outgoing));
        return;
    }
    s->writing = true;
    if (!outgoing.completion) {
        // Nobody writing and nothing queued: this thread writes what the
        // socket takes at once. A reply sent from a worker or the main thread
        // then leaves without waiting for the connection's thread to wake.
        lock.unlock();
        const std::size_t sent = s->stream->writeNow(outgoing.frame);
        lock.lock();
        if (sent < outgoing.frame.size()) {
            outgoing.frame.erase(outgoing.frame.begin(), outgoing.frame.begin() + static_cast<std::ptrdiff_t>(sent));
            s->queue.push_front(std::move(outgoing)); // ahead of any queued meanwhile
        } else if (s->queue.empty()) {
            s->writing = false;
            const bool closing = s->cancelled;
            lock.unlock();
            if (closing)
                asio::dispatch(s->stream->executor(), [s] {
                    if (s->grace)
                        s->grace->cancel();
                    s->stream->close();
                });
            return;
        }
    } else {
        s->queue.push_back(std::move(outgoing));
    }
    lock.unlock();
    asio::co_spawn(s->stream->executor(), drain(s), [](std::exception_ptr e) {
        // drain() catches every failure of a write itself; anything else is a bug.
        if (e)
            std::rethrow_exception(e);
    });
}

} // namespace

Bytes frameBytes(std::span<const std::uint8_t> body)
{
    if (body.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("frame body too large for its length field");
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes frame;
    frame.reserve(body.size() + wire::kFrameHeaderSize);
    frame.push_back(static_cast<std::uint8_t>(n >> 24));
    frame.push_back(static_cast<std::uint8_t>(n >> 16));
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

FramedConnection::FramedConnection(std::shared_ptr<ByteStream> stream) : shared_(std::make_shared<Shared>())
{
    shared_->stream = std::move(stream);
}

FramedConnection::~FramedConnection() { cancel(); }

asio::any_io_executor FramedConnection::executor() const { return shared_->stream->executor(); }

asio::awaitable<void> FramedConnection::start()
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->cancelled)
        throw WireError::closed();
    co_return;
}

asio::awaitable<void> FramedConnection::readExactly(std::span<std::uint8_t> into)
{
    while (!into.empty()) {
        const std::size_t n = co_await shared_->stream->readSome(into);
        if (n == 0)
            throw WireError::closed();
        into = into.subspan(n);
    }
}

asio::awaitable<std::span<std::uint8_t>> FramedConnection::readFrameInPlace(std::uint32_t maxLength)
{
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled)
            throw WireError::closed();
    }
    std::uint8_t header[wire::kFrameHeaderSize];
    co_await readExactly(header);
    const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16)
        | (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    // Refused before any body byte is read or any memory is set aside for it.
    if (length > maxLength)
        throw WireError::frameTooLarge(length);

    std::size_t have = 0;
    while (have < length) {
        if (have == capacity_) {
            // Grow with what has arrived, not with what was announced.
            const std::size_t grown =
                std::min<std::size_t>(length, std::max(wire::kInitialReceiveBuffer, capacity_ * 2));
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            if (have > 0)
                std::memcpy(bigger.get(), buffer_.get(), have);
            buffer_ = std::move(bigger);
            capacity_ = grown;
        }
        const std::size_t want = std::min<std::size_t>(length, capacity_) - have;
        const std::size_t n = co_await shared_->stream->readSome({buffer_.get() + have, want});
        if (n == 0)
            throw WireError::closed();
        have += n;
    }
    co_return std::span<std::uint8_t>(buffer_.get(), length);
}

FramedConnection::ReceiveBuffer FramedConnection::takeReceiveBuffer()
{
    return {std::move(buffer_), std::exchange(capacity_, 0)};
}

void FramedConnection::lendReceiveBuffer(ReceiveBuffer buffer)
{
    if (buffer_ || !buffer.data)
        return;
    buffer_ = std::move(buffer.data);
    capacity_ = buffer.capacity;
}

asio::awaitable<Bytes> FramedConnection::readFrame()
{
    const auto body = co_await readFrameInPlace();
    co_return Bytes(body.begin(), body.end());
}

asio::awaitable<Bytes> FramedConnection::read(std::size_t count)
{
    Bytes out;
    while (out.size() < count) {
        const std::size_t have = out.size();
        const std::size_t step = std::min(count - have, std::max(wire::kInitialReceiveBuffer, have));
        out.resize(have + step);
        const std::size_t n = co_await shared_->stream->readSome({out.data() + have, step});
        if (n == 0)
            throw WireError::closed();
        out.resize(have + n);
    }
    co_return out;
}

asio::awaitable<void> FramedConnection::writeFrame(std::span<const std::uint8_t> body)
{
    // Not a coroutine itself: the frame is copied and queued at the call, so
    // the caller's bytes need not outlive it and the order is the call order.
    auto completion = std::make_shared<Completion>();
    enqueue(shared_, Outgoing{frameBytes(body), completion});
    return awaitCompletion(std::move(completion));
}

void FramedConnection::sendFrame(std::span<const std::uint8_t> body)
{
    enqueue(shared_, Outgoing{frameBytes(body), {}});
}

std::size_t FramedConnection::queuedFrames() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size();
}

std::string FramedConnection::remoteHost() const { return shared_->stream->remoteHost(); }
std::string FramedConnection::remoteEndpoint() const { return shared_->stream->remoteEndpoint(); }

void FramedConnection::cancel()
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->cancelled)
        return;
    shared_->cancelled = true;
    if (!shared_->writing) {
        lock.unlock();
        shared_->stream->close();
        return;
    }
    lock.unlock();
    // Frames already queued (a last answer) get a moment to leave; the writer
    // closes the stream when it runs dry, and this timer at the latest.
    asio::dispatch(shared_->stream->executor(), [s = shared_] {
        {
            std::lock_guard lock(s->mutex);
            if (!s->writing) {
                s->stream->close(); // drained meanwhile
                return;
            }
        }
        s->grace = std::make_shared<asio::steady_timer>(s->stream->executor(), kDrainGrace);
        s->grace->async_wait([s](const asio::error_code&) {
            s->stream->close();
            s->grace.reset();
        });
    });
}

} // namespace tavro

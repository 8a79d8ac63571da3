/*
 * Carries bytes between two in-memory stream ends through a pair of mutex-guarded queues, one for
 * each direction. A writer appends to its outgoing queue and wakes the reader waiting there; a
 * reader takes from the front and wakes a writer waiting for room. Both loop, checking the queue
 * again under the lock after a wait. Closing a queue wakes both sides, so neither stays suspended
 * on it.
 */
#include "MemoryPipe.h"

#include "sync/AsyncWait.h"

#include <asio/error.hpp>

#include <algorithm>
#include <deque>
#include <system_error>

namespace tavro {

// One direction of the pipe.
struct MemoryStream::Channel {
    std::mutex mutex;
    std::deque<std::uint8_t> data;
    std::size_t capacity = 0; // 0: unbounded
    bool closed = false;
    std::function<void()> readWaiter;
    std::function<void()> writeWaiter;

    bool hasRoom() const { return capacity == 0 || data.size() < capacity; }

    // discard: this end is gone, so what it had not read yet is dropped.
    void close(bool discard)
    {
        std::unique_lock lock(mutex);
        closed = true;
        if (discard)
            data.clear();
        // Taken out under the lock, so each waiter is called at most once, and run after
        // unlocking, since one that takes this mutex would deadlock.
        auto r = std::exchange(readWaiter, nullptr);
        auto w = std::exchange(writeWaiter, nullptr);
        lock.unlock();
        if (r)
            r();
        if (w)
            w();
    }
};

MemoryPipe makeMemoryPipe(asio::any_io_executor executor, std::size_t capacity)
{
    auto ab = std::make_shared<MemoryStream::Channel>();
    auto ba = std::make_shared<MemoryStream::Channel>();
    ab->capacity = capacity;
    ba->capacity = capacity;
    MemoryPipe pipe;
    // Crosswise: what a writes into ab is what b reads.
    pipe.a = std::make_shared<MemoryStream>(executor, ba, ab);
    pipe.b = std::make_shared<MemoryStream>(executor, ab, ba);
    return pipe;
}

MemoryStream::MemoryStream(asio::any_io_executor executor, std::shared_ptr<Channel> in, std::shared_ptr<Channel> out)
    : executor_(std::move(executor)), in_(std::move(in)), out_(std::move(out))
{
}

MemoryStream::~MemoryStream() { close(); }

asio::awaitable<std::size_t> MemoryStream::readSome(std::span<std::uint8_t> into)
{
    Channel& ch = *in_;
    for (;;) {
        std::unique_lock lock(ch.mutex);
        // Data is tested before closed, so bytes buffered at a shutdown are still delivered; 0
        // then means the end, or an empty buffer.
        if (!ch.data.empty() && !into.empty()) {
            std::size_t n = std::min(into.size(), ch.data.size());
            if (maxReadChunk_ > 0)
                n = std::min(n, maxReadChunk_);
            std::copy_n(ch.data.begin(), n, into.begin());
            ch.data.erase(ch.data.begin(), ch.data.begin() + static_cast<std::ptrdiff_t>(n));
            auto w = std::exchange(ch.writeWaiter, nullptr);
            lock.unlock();
            if (w)
                w();
            co_return n;
        }
        if (ch.closed || into.empty())
            co_return 0;
        lock.unlock();
        co_await detail::waitUntil(ch.mutex, ch.readWaiter, [&ch] { return !ch.data.empty() || ch.closed; });
    }
}

asio::awaitable<void> MemoryStream::writeAll(std::span<const std::uint8_t> bytes)
{
    Channel& ch = *out_;
    while (!bytes.empty()) {
        std::unique_lock lock(ch.mutex);
        if (ch.closed)
            throw std::system_error(asio::error::broken_pipe);
        if (ch.hasRoom()) {
            // Room is at least 1 here, so the subtraction cannot wrap. With capacity 4, an empty
            // queue and 10 bytes, 4 go in and 6 wait for the reader. A close during that wait
            // throws, though the first 4 were already handed over.
            std::size_t n = ch.capacity == 0 ? bytes.size() : std::min(bytes.size(), ch.capacity - ch.data.size());
            ch.data.insert(ch.data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            auto r = std::exchange(ch.readWaiter, nullptr);
            lock.unlock();
            if (r)
                r();
            continue;
        }
        lock.unlock();
        co_await detail::waitUntil(ch.mutex, ch.writeWaiter, [&ch] { return ch.hasRoom() || ch.closed; });
    }
}

void MemoryStream::close()
{
    out_->close(false);
    // Unread input is dropped and the peer's next non-empty write fails, while it can still read
    // what was sent to it.
    in_->close(true);
}

void MemoryStream::shutdownWrite() { out_->close(false); }

void MemoryStream::setMaxReadChunk(std::size_t n) { maxReadChunk_ = n; }

std::size_t MemoryStream::unreadByPeer() const
{
    std::lock_guard lock(out_->mutex);
    return out_->data.size();
}

} // namespace tavro

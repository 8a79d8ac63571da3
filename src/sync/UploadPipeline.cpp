#include "UploadPipeline.h"

#include "platform/StepTimes.h"
#include "sync/IncomingUpload.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace tavro {

asio::awaitable<void> ByteBudget::acquire(std::size_t size)
{
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty() && fits(size)) {
            held_ += size;
            co_return;
        }
    }
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, size](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            std::function<void()> resume = [held, executor] {
                asio::post(executor, [held]() mutable { std::move (*held)(); });
            };
            std::unique_lock lock(mutex_);
            if (waiters_.empty() && fits(size)) {
                held_ += size;
                lock.unlock();
                resume();
                return;
            }
            waiters_.push_back({size, std::move(resume)});
        },
        asio::use_awaitable);
}

void ByteBudget::release(std::size_t size)
{
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        held_ -= std::min(size, held_);
        while (!waiters_.empty() && fits(waiters_.front().size)) {
            held_ += waiters_.front().size;
            ready.push_back(std::move(waiters_.front().resume));
            waiters_.pop_front();
        }
    }
    for (auto& resume : ready)
        resume();
}

std::size_t ByteBudget::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

// Frame buffers a session keeps between uploads beyond its first: three
// frames of a phone sending 1 MiB at a time.
constexpr std::size_t kSpareBytesKept = 4 * 1024 * 1024;

// Touched on the session's strand only; the stages reach it by posting there.
struct UploadPipeline::State {
    State(asio::any_io_executor s, asio::any_io_executor workers, std::shared_ptr<ByteBudget> b, std::size_t max)
        : session(s), hashing(asio::make_strand(workers)), writing(asio::make_strand(workers)), budget(std::move(b)),
          maxFrames(max), wake(s)
    {
    }

    struct Frame {
        FramedConnection::ReceiveBuffer buffer;
        std::size_t held = 0; // bytes of the budget
        int stages = 2;
    };

    void stageDone(const std::shared_ptr<Frame>& frame, std::exception_ptr error)
    {
        if (error && !failure)
            failure = error;
        if (--frame->stages > 0)
            return;
        --inFlight;
        budget->release(frame->held);
        if (spare.size() < maxFrames)
            spare.push_back(std::move(frame->buffer));
        wake.cancel();
    }

    asio::any_io_executor session;
    asio::strand<asio::any_io_executor> hashing;
    asio::strand<asio::any_io_executor> writing;
    std::shared_ptr<ByteBudget> budget;
    const std::size_t maxFrames;
    std::size_t inFlight = 0; // reserved or pushed, not yet through both stages
    std::exception_ptr failure;
    bool writeBroken = false; // on the writing strand: later frames are not written
    std::vector<FramedConnection::ReceiveBuffer> spare;
    asio::steady_timer wake; // waited on with no expiry; cancelled when a frame ends
};

UploadPipeline::UploadPipeline(asio::any_io_executor session, asio::any_io_executor workers,
                               std::shared_ptr<ByteBudget> budget, std::size_t maxFrames)
    : state_(std::make_shared<State>(std::move(session), std::move(workers), std::move(budget),
                                     std::max<std::size_t>(1, maxFrames)))
{
}

UploadPipeline::~UploadPipeline() = default;

asio::awaitable<void> UploadPipeline::waitWhile(const std::function<bool()>& busy)
{
    auto s = state_;
    asio::error_code ec;
    while (busy()) {
        s->wake.expires_at(asio::steady_timer::time_point::max());
        co_await s->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> UploadPipeline::reserve(std::size_t bytes)
{
    auto s = state_;
    const std::function<bool()> full = [s] { return s->inFlight >= s->maxFrames; };
    co_await waitWhile(full);
    if (s->failure)
        std::rethrow_exception(std::exchange(s->failure, nullptr));
    ++s->inFlight;
    try {
        co_await s->budget->acquire(bytes);
    } catch (...) {
        --s->inFlight;
        throw;
    }
    reserved_ = bytes;
}

void UploadPipeline::push(std::shared_ptr<IncomingUpload> upload, FramedConnection::ReceiveBuffer buffer,
                          std::span<const std::uint8_t> payload)
{
    auto s = state_;
    auto frame = std::make_shared<State::Frame>();
    frame->buffer = std::move(buffer);
    frame->held = std::exchange(reserved_, 0);
    upload->count(payload.size());
    // The file's last frame is what "done" waits for: its stages are told
    // apart, with the time each waited for a worker to take it up.
    const bool last = upload->received() == upload->meta().size;
    const auto pushed = steps::now();
    asio::post(s->hashing, [s, frame, upload, payload, last, pushed] {
        steps::since(last ? "pipeline.last.hash_wait" : "pipeline.hash_wait", pushed);
        steps::Step hashing(last ? "pipeline.last.hash" : "pipeline.hash");
        upload->hashChunk(payload);
        hashing.end();
        asio::post(s->session, [s, frame] { s->stageDone(frame, nullptr); });
    });
    asio::post(s->writing, [s, frame, upload, payload, last, pushed] {
        steps::since(last ? "pipeline.last.write_wait" : "pipeline.write_wait", pushed);
        std::exception_ptr error;
        if (!s->writeBroken) {
            steps::Step writing(last ? "pipeline.last.write" : "pipeline.write");
            try {
                upload->writeChunk(payload);
            } catch (...) {
                error = std::current_exception();
                s->writeBroken = true;
            }
        }
        asio::post(s->session, [s, frame, error] { s->stageDone(frame, error); });
    });
}

asio::awaitable<void> UploadPipeline::drain()
{
    auto s = state_;
    const std::function<bool()> busy = [s] { return s->inFlight > 0; };
    co_await waitWhile(busy);
    s->writeBroken = false; // nothing runs on the writing strand now
    // Between uploads a session keeps one spare buffer, and more while they
    // are small: a photo's next frames then need no new buffer, each grown
    // from 64 KiB and touched page by page as its bytes arrive.
    std::size_t kept = 0, bytes = 0;
    for (const auto& b : s->spare) {
        if (kept > 0 && bytes + b.capacity > kSpareBytesKept)
            break;
        ++kept;
        bytes += b.capacity;
    }
    s->spare.resize(kept);
    if (s->failure)
        std::rethrow_exception(std::exchange(s->failure, nullptr));
}

FramedConnection::ReceiveBuffer UploadPipeline::recycle()
{
    if (state_->spare.empty())
        return {};
    auto buffer = std::move(state_->spare.back());
    state_->spare.pop_back();
    return buffer;
}

std::size_t UploadPipeline::framesInFlight() const { return state_->inFlight; }

} // namespace tavro

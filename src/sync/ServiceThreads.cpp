#include "ServiceThreads.h"

#include "state/Log.h"

#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace tavro {
namespace {

unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// A handler that throws must not take the whole service down. Returns once
// the context is stopped.
void runUntilStopped(asio::io_context& io)
{
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            logError(std::string("Network thread: ") + e.what());
        }
    }
}

} // namespace

struct ServiceThreads::State {
    asio::io_context network;
    std::vector<std::unique_ptr<asio::io_context>> connections;
    std::vector<std::shared_ptr<std::atomic<unsigned>>> seated; // sessions on each
    std::atomic<std::size_t> next{0};
    asio::io_context blocking;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;

    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0; // threads that have not returned yet
    bool stopped = false;
    std::vector<std::thread> threads;

    void launch(asio::io_context& io, const char* name)
    {
        work.push_back(asio::make_work_guard(io));
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        threads.emplace_back([this, &io, name] {
            // Named so they can be told apart in top and debuggers.
            ::pthread_setname_np(::pthread_self(), name);
            runUntilStopped(io);
            {
                std::lock_guard lock(mutex);
                --running;
            }
            ended.notify_all();
        });
    }
};

ServiceThreads::Counts ServiceThreads::defaultCounts()
{
    // The connection threads read and open every frame: enough for many
    // phones at once, each on a core of its own. Every phone may be hashing,
    // writing or importing at once, and a thread waiting for the disk to
    // flush a file uses no core: twice the cores, so that phones waiting for
    // their flushes do not hold up the others' frames.
    return {std::clamp(hardwareThreads() / 2, 2u, 16u), std::max(16u, 2 * hardwareThreads())};
}

ServiceThreads::ServiceThreads(Counts counts) : state_(std::make_unique<State>())
{
    State& s = *state_;
    for (unsigned i = 0; i < std::max(1u, counts.connections); ++i) {
        s.connections.push_back(std::make_unique<asio::io_context>(1));
        s.seated.push_back(std::make_shared<std::atomic<unsigned>>(0));
        // A context makes its reactor (three descriptors) for its first
        // socket: made now, an accept while descriptors have run out finds it
        // made instead of throwing out of the listener's loop.
        asio::ip::tcp::socket reactor(*s.connections.back());
    }
    s.launch(s.network, "tavro-network");
    for (auto& io : s.connections)
        s.launch(*io, "tavro-connect"); // names are at most 15 characters
    for (unsigned i = 0; i < std::max(1u, counts.blocking); ++i)
        s.launch(s.blocking, "tavro-worker");
}

ServiceThreads::~ServiceThreads() { stop(Deadline::max()); }

asio::io_context& ServiceThreads::network() { return state_->network; }

asio::io_context& ServiceThreads::connections()
{
    // A phone on a thread of its own never waits behind another's frames.
    State& s = *state_;
    const std::size_t n = s.connections.size();
    const std::size_t first = s.next.fetch_add(1, std::memory_order_relaxed) % n;
    std::size_t best = first;
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t at = (first + i) % n;
        if (s.seated[at]->load(std::memory_order_relaxed) < s.seated[best]->load(std::memory_order_relaxed))
            best = at;
    }
    return *s.connections[best];
}

ServiceThreads::Seat::Seat(std::shared_ptr<std::atomic<unsigned>> count) : count_(std::move(count))
{
    if (count_)
        count_->fetch_add(1, std::memory_order_relaxed);
}

ServiceThreads::Seat::~Seat()
{
    if (count_)
        count_->fetch_sub(1, std::memory_order_relaxed);
}

bool ServiceThreads::Seat::alone() const { return count_ && count_->load(std::memory_order_relaxed) == 1; }

std::shared_ptr<const ServiceThreads::Seat> ServiceThreads::seat(asio::io_context& connection)
{
    State& s = *state_;
    for (std::size_t i = 0; i < s.connections.size(); ++i)
        if (s.connections[i].get() == &connection)
            return std::make_shared<const Seat>(s.seated[i]);
    return std::make_shared<const Seat>(nullptr);
}

asio::any_io_executor ServiceThreads::blocking() { return state_->blocking.get_executor(); }

std::size_t ServiceThreads::stop(Deadline deadline)
{
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!s.stopped) {
        s.stopped = true;
        s.work.clear();
        // Queued handlers and jobs are dropped; each thread returns once what
        // it runs now returns.
        s.network.stop();
        for (auto& io : s.connections)
            io->stop();
        s.blocking.stop();
    }
    const auto ended = [&] { return s.running == 0; };
    if (deadline == Deadline::max())
        s.ended.wait(lock, ended);
    else
        s.ended.wait_until(lock, deadline, ended);
    if (s.running > 0)
        return s.running;
    lock.unlock();
    for (auto& t : s.threads)
        if (t.joinable())
            t.join();
    return 0;
}

} // namespace tavro

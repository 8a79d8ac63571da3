#include "ServiceThreads.h"

#include "state/Log.h"

#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace tavro {
namespace {

unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The connection threads read and open every frame: enough for many phones
// at once, each on a core of its own.
unsigned connectionThreadCount() { return std::clamp(hardwareThreads() / 2, 2u, 16u); }
// Every phone may be hashing, writing or importing at once, and a thread
// waiting for the disk to flush a file uses no core: twice the cores, so that
// phones waiting for their flushes do not hold up the others' frames.
unsigned blockingThreadCount() { return std::max(16u, 2 * hardwareThreads()); }

// A handler that throws must not take the whole service down.
void runForever(asio::io_context& io)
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

struct ServiceThreads::Runner {
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

ServiceThreads::ServiceThreads() : blocking_(blockingThreadCount())
{
    runner_ = new Runner;
    runner_->work.push_back(asio::make_work_guard(network_));
    runner_->threads.emplace_back([this] { runForever(network_); });
    for (unsigned i = 0; i < connectionThreadCount(); ++i) {
        connections_.push_back(std::make_unique<asio::io_context>(1));
        asio::io_context& io = *connections_.back();
        runner_->work.push_back(asio::make_work_guard(io));
        runner_->threads.emplace_back([&io] { runForever(io); });
    }
    for (auto& t : runner_->threads)
        t.detach();
}

asio::io_context& ServiceThreads::connections()
{
    return *connections_[next_.fetch_add(1, std::memory_order_relaxed) % connections_.size()];
}

ServiceThreads& ServiceThreads::shared()
{
    // Never destroyed: sessions may still be finishing when the process exits.
    static ServiceThreads* threads = new ServiceThreads();
    return *threads;
}

} // namespace tavro

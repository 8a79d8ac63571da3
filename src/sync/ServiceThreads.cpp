#include "ServiceThreads.h"

#include "state/Log.h"

#include <asio/executor_work_guard.hpp>

#include <algorithm>
#include <thread>
#include <vector>

namespace tavro {
namespace {

unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The network threads open every frame: enough for several phones at once.
unsigned networkThreadCount() { return std::clamp(hardwareThreads() / 2, 2u, 8u); }
// Every phone may be hashing or importing at once.
unsigned blockingThreadCount() { return std::max(4u, hardwareThreads()); }

} // namespace

struct ServiceThreads::Runner {
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::vector<std::thread> threads;
};

ServiceThreads::ServiceThreads() : blocking_(blockingThreadCount())
{
    runner_ = new Runner{asio::make_work_guard(network_), {}};
    for (unsigned i = 0; i < networkThreadCount(); ++i)
        runner_->threads.emplace_back([this] {
            // A handler that throws must not take the whole service down.
            for (;;) {
                try {
                    network_.run();
                    return;
                } catch (const std::exception& e) {
                    logError(std::string("Network thread: ") + e.what());
                }
            }
        });
    for (auto& t : runner_->threads)
        t.detach();
}

ServiceThreads& ServiceThreads::shared()
{
    // Never destroyed: sessions may still be finishing when the process exits.
    static ServiceThreads* threads = new ServiceThreads();
    return *threads;
}

} // namespace tavro

#pragma once
// The threads of the sync service, one set per process: an io_context for the
// listener, a few io_contexts of one thread each for the connections (a
// connection stays on its thread, so its reads never hop between threads),
// and a worker pool for blocking file work (re-hashing, appending, importing).
// They live until the process ends, so no queued completion can outlive them.

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <memory>
#include <vector>

namespace tavro {

class ServiceThreads {
public:
    static ServiceThreads& shared();

    asio::io_context& network() { return network_; }
    // The context for the next connection, in turn.
    asio::io_context& connections();
    asio::thread_pool& blocking() { return blocking_; }

private:
    ServiceThreads();
    struct Runner;

    asio::io_context network_;
    std::vector<std::unique_ptr<asio::io_context>> connections_;
    std::atomic<std::size_t> next_{0};
    asio::thread_pool blocking_;
    Runner* runner_;
};

} // namespace tavro

#pragma once
// The threads of the sync service, one set per process: an io_context run by
// a few network threads (acceptor, sessions, framed connections) and a worker
// pool for blocking file work (re-hashing, appending, importing). They live
// until the process ends, so no queued completion can outlive them.

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace tavro {

class ServiceThreads {
public:
    static ServiceThreads& shared();

    asio::io_context& network() { return network_; }
    asio::thread_pool& blocking() { return blocking_; }

private:
    ServiceThreads();
    struct Runner;

    asio::io_context network_;
    asio::thread_pool blocking_;
    Runner* runner_;
};

} // namespace tavro

#pragma once
// The threads of the sync service: an io_context for the listener, a few
// io_contexts of one thread each for the connections (a connection stays on
// its thread, so its reads never hop between threads), and a worker pool for
// blocking file work (re-hashing, appending, importing).
//
// stop() ends them at quit, after the sessions have ended: work not begun is
// dropped, and each thread is given until a deadline to finish the handler or
// job it runs. A thread still busy then is left running, not joined. The
// app's set is never destroyed, so such a thread and everything queued never
// outlive the contexts they use; one made by a test waits for its threads
// when it is destroyed.

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace tavro {

class ServiceThreads {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    struct Counts {
        unsigned connections = 2;
        unsigned blocking = 2;
    };
    // Enough connection threads for many phones at once and twice the cores
    // of workers (a thread waiting for a flush uses no core).
    static Counts defaultCounts();

    explicit ServiceThreads(Counts counts = defaultCounts());
    // Stops and waits for every thread, however long it takes.
    ~ServiceThreads();
    ServiceThreads(const ServiceThreads&) = delete;
    ServiceThreads& operator=(const ServiceThreads&) = delete;

    asio::io_context& network();
    // The context for the next connection: one of those serving the fewest
    // sessions, in turn among them.
    asio::io_context& connections();

    // A session's place on its connection thread, held for as long as it
    // runs there. May outlive this set.
    class Seat {
    public:
        explicit Seat(std::shared_ptr<std::atomic<unsigned>> count);
        ~Seat();
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        // No other session holds a seat on this thread now. Any thread.
        bool alone() const;

    private:
        std::shared_ptr<std::atomic<unsigned>> count_;
    };
    // A seat on connection, one of connections(); none for any other context.
    std::shared_ptr<const Seat> seat(asio::io_context& connection);
    // The worker pool.
    asio::any_io_executor blocking();

    // Any thread but these. Stops every context for good, then returns once
    // every thread has ended (0, all joined), or at the deadline with the
    // number of threads still busy, which are left running.
    std::size_t stop(Deadline deadline);
    std::size_t stop(std::chrono::milliseconds bound) { return stop(std::chrono::steady_clock::now() + bound); }

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace tavro

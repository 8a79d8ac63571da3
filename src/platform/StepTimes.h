#pragma once
// Where a file's time goes on its way through the service, for benchmarks:
// the code times named steps, and a recorder, when one is installed, adds up
// their durations by name. With none installed (always, outside benchmarks)
// a step costs one relaxed atomic load and records nothing.
//
// Names are string literals of the form "area.step"; the recorder keys them
// by their text. How they nest is the reader's business, not the code's.

#include <atomic>
#include <chrono>

namespace tavro::steps {

using Clock = std::chrono::steady_clock;

class Recorder {
public:
    virtual ~Recorder() = default;
    // Any thread, at any time; must not block for long.
    virtual void add(const char* name, Clock::duration took) = 0;
};

namespace detail {
inline std::atomic<Recorder*> installed{nullptr};
}

// nullptr removes it. The recorder must outlive every step begun under it.
inline void install(Recorder* recorder) { detail::installed.store(recorder, std::memory_order_release); }

inline bool on() { return detail::installed.load(std::memory_order_relaxed) != nullptr; }

// The time now while recording, else a time point that records nothing.
inline Clock::time_point now() { return on() ? Clock::now() : Clock::time_point{}; }

// Records name as lasting from start (a now() taken earlier) until now.
inline void since(const char* name, Clock::time_point start)
{
    if (start == Clock::time_point{})
        return;
    if (auto* r = detail::installed.load(std::memory_order_acquire))
        r->add(name, Clock::now() - start);
}

// Records name as lasting from start to end, two now()s taken earlier.
inline void between(const char* name, Clock::time_point start, Clock::time_point end)
{
    if (start == Clock::time_point{} || end == Clock::time_point{} || end < start)
        return;
    if (auto* r = detail::installed.load(std::memory_order_acquire))
        r->add(name, end - start);
}

// Times the scope it lives in, or until end().
class Step {
public:
    explicit Step(const char* name) : name_(name), start_(now()) {}
    ~Step() { end(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    void end()
    {
        since(name_, start_);
        start_ = {};
    }

private:
    const char* name_;
    Clock::time_point start_;
};

// The two halves of a trip to another thread that the caller cannot see:
// how long the work waited for that thread, and how long it ran there.
struct Trip {
    const char* waiting;
    const char* running;
};

// fn wrapped to record trip: waiting from now until it is called, then
// running for the call. Made just before the work is handed over.
template <class F> auto timed(const Trip& trip, F fn)
{
    return [trip, fn = std::move(fn), handed = now()](auto&&... args) mutable -> decltype(auto) {
        since(trip.waiting, handed);
        Step run(trip.running);
        return fn(static_cast<decltype(args)&&>(args)...);
    };
}

} // namespace tavro::steps

/*
 * Keeps a small stock of open, unnamed files that a background thread fills. ask() counts up what
 * is wanted and starts the thread on first use; the thread opens the files one by one into ready,
 * where take() finds them without waiting for the disk. A Spare dropped unused puts its file back.
 * The state they share sits behind one mutex and is owned jointly, and stop() ends the making for
 * good.
 */
#include "SpareFiles.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace tavro {

struct SpareFiles::State {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable ended;
    std::vector<int> ready;
    std::size_t wanted = 0; // asked for and not made yet
    bool making = false;    // the maker was started
    bool stopped = false;
    bool makerEnded = false;

    ~State()
    {
        for (const int fd : ready)
            ::close(fd);
    }

    // The maker: at a low priority, so that the threads it would otherwise
    // preempt when woken (a session's worker about to answer) go first.
    static void make(const std::shared_ptr<State>& s, FileLayer& layer, const std::filesystem::path& folder)
    {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->asked.wait(lock, [&] { return s->wanted > 0 || s->stopped; });
            if (s->stopped)
                break;
            // Opening may wait on the disk, so take(), ask() and stop() must not be locked out
            // meanwhile.
            lock.unlock();
            const int fd = layer.openUnnamed(folder, 0600);
            lock.lock();
            if (fd < 0) {
                // A file system without unnamed files (exFAT): new uploads
                // make their files themselves.
                s->wanted = 0;
                // The thread stays, so a later ask() makes it try again.
                continue;
            }
            // stop() may have come during the open and already emptied ready, so this file is
            // closed here.
            if (s->stopped) {
                ::close(fd);
                break;
            }
            --s->wanted;
            s->ready.push_back(fd);
        }
        s->makerEnded = true;
        s->ended.notify_all();
    }
};

SpareFiles::SpareFiles(FileLayer& layer, std::filesystem::path folder)
    : layer_(layer), folder_(std::move(folder)), state_(std::make_shared<State>())
{
}

SpareFiles::~SpareFiles() { stop(std::chrono::steady_clock::time_point::max()); }

SpareFiles::Spare SpareFiles::take()
{
    std::lock_guard lock(state_->mutex);
    if (state_->ready.empty())
        return {};
    const int fd = state_->ready.back();
    state_->ready.pop_back();
    return Spare(state_, fd);
}

void SpareFiles::ask()
{
    {
        std::lock_guard lock(state_->mutex);
        // With 14 ready and 2 wanted the sum is 16, and the request is dropped.
        if (state_->stopped || state_->ready.size() + state_->wanted >= kMost)
            return;
        ++state_->wanted;
        if (!state_->making) {
            state_->making = true;
            // The thread holds its own share of the state and a copy of the folder, so both
            // survive a detach; layer is only referenced.
            maker_ = std::thread([s = state_, &layer = layer_, folder = folder_] { State::make(s, layer, folder); });
        }
    }
    state_->asked.notify_one();
}

bool SpareFiles::stop(std::chrono::steady_clock::time_point deadline)
{
    std::vector<int> ready;
    bool ended = true;
    {
        std::unique_lock lock(state_->mutex);
        // A later call does not wait again, whatever its deadline; it reports whether the maker
        // has ended by now.
        if (state_->stopped)
            return state_->makerEnded || !state_->making;
        state_->stopped = true;
        ready.swap(state_->ready);
        if (state_->making) {
            state_->asked.notify_one();
            const auto over = [&] { return state_->makerEnded; };
            // Waiting without a deadline avoids time arithmetic on the largest time point, which
            // can overflow.
            if (deadline == std::chrono::steady_clock::time_point::max())
                state_->ended.wait(lock, over);
            else
                ended = state_->ended.wait_until(lock, deadline, over);
        }
    }
    for (const int fd : ready)
        ::close(fd);
    // Destroying a joinable std::thread terminates the program, so it is joined or let go.
    if (maker_.joinable()) {
        if (ended)
            maker_.join();
        else
            maker_.detach();
    }
    return ended;
}

SpareFiles::Spare::Spare(std::shared_ptr<State> owner, int fd) : owner_(std::move(owner)), fd_(fd) {}

SpareFiles::Spare::Spare(Spare&& other) noexcept : owner_(std::move(other.owner_)), fd_(std::exchange(other.fd_, -1)) {}

SpareFiles::Spare& SpareFiles::Spare::operator=(Spare&& other) noexcept
{
    // The file held before moves to other and goes back to its owner when other is destroyed.
    std::swap(owner_, other.owner_);
    std::swap(fd_, other.fd_);
    return *this;
}

SpareFiles::Spare::~Spare()
{
    if (fd_ < 0)
        return;
    if (owner_) {
        std::unique_lock lock(owner_->mutex);
        if (!owner_->stopped && owner_->ready.size() < kMost) {
            owner_->ready.push_back(fd_);
            return;
        }
    }
    ::close(fd_);
}

int SpareFiles::Spare::release()
{
    owner_.reset();
    return std::exchange(fd_, -1);
}

} // namespace tavro

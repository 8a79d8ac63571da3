/*
 * Hands work to a writer thread through a single slot: save fills pending_ and signals wake_, run
 * empties the slot, writes with mutex_ released, then signals idle_ for wait. mutex_ guards the
 * slot and the two flags, while devicesMutex_ keeps the two writers of the device list apart.
 */
#include "IndexSaver.h"

#include "StateFiles.h"

namespace tavro {

// thread_ is declared last, so run starts only once the other members are ready.
IndexSaver::IndexSaver(std::filesystem::path indexPath, std::filesystem::path devicesPath, WriteIndex write)
    : indexPath_(std::move(indexPath)), devicesPath_(std::move(devicesPath)),
      write_(write ? std::move(write) : WriteIndex(writeIndexFile)), thread_([this] { run(); })
{
}

IndexSaver::~IndexSaver()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void IndexSaver::save(const SyncIndex& index, std::optional<std::string> devices)
{
    Job job{index, std::move(devices), 0}; // the index copy shares its entries: microseconds
    if (job.devices)
        job.devicesVersion = ++devicesVersion_;
    std::optional<Job> replaced;
    {
        std::lock_guard lock(mutex_);
        replaced.swap(pending_); // dropped outside the lock
        pending_ = std::move(job);
    }
    wake_.notify_one();
}

void IndexSaver::writeDevices(const std::string& bytes)
{
    std::lock_guard lock(devicesMutex_);
    ++devicesVersion_;
    writeStateFile(devicesPath_, bytes);
}

void IndexSaver::wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !pending_ && !busy_; });
}

void IndexSaver::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_ || stopping_; });
        if (!pending_)
            return; // stopping, nothing left to write
        std::optional<Job> job;
        job.swap(pending_);
        // Set before the lock is released, or wait could see an empty slot and return during the
        // write.
        busy_ = true;
        lock.unlock();
        write_(indexPath_, job->index);
        if (job->devices) {
            std::lock_guard devicesLock(devicesMutex_);
            // If this list is number 4 and writeDevices has since raised the counter to 5, it is
            // stale and skipped.
            if (job->devicesVersion == devicesVersion_)
                writeStateFile(devicesPath_, *job->devices);
        }
        job.reset(); // lets the model change the shared shards in place again
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

} // namespace tavro

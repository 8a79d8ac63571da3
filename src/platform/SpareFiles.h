#pragma once
// Unnamed empty files (O_TMPFILE) made ahead of need in one folder, on a
// thread of their own: making a file waits its turn in the journal behind
// the disk's flushes, giving one made earlier a name does not. A file system
// without unnamed files gets none, and its users make their files as before.
//
// The folder's owner keeps one for as long as the folder is used and stops
// it at quit; its destructor stops it too.

#include "FileLayer.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <thread>

namespace tavro {

class SpareFiles {
    struct State;

public:
    // About one per phone of a full house: each upload that ends asks for one more.
    static constexpr std::size_t kMost = 16;

    // One unnamed file taken from its owner. Taking and dropping one does no
    // file work: an unused one goes back to the owner it came from (or is
    // closed once that owner has stopped).
    class Spare {
    public:
        Spare() = default;
        Spare(Spare&& other) noexcept;
        Spare& operator=(Spare&& other) noexcept;
        ~Spare();
        explicit operator bool() const { return fd_ >= 0; }
        // The write handle, from now on the caller's to close; -1 for none.
        int release();

    private:
        friend class SpareFiles;
        Spare(std::shared_ptr<State> owner, int fd);
        std::shared_ptr<State> owner_;
        int fd_ = -1;
    };

    // Made in folder, which must exist when one is asked for, through layer,
    // which must outlive this.
    SpareFiles(FileLayer& layer, std::filesystem::path folder);
    ~SpareFiles();
    SpareFiles(const SpareFiles&) = delete;
    SpareFiles& operator=(const SpareFiles&) = delete;

    // One made earlier, or an empty Spare when none is ready. Any thread.
    Spare take();
    // Asks for one more, unless enough are ready or asked for. Nothing
    // once stopped. Any thread.
    void ask();
    // Makes no more, closes the ready ones and waits until deadline for the
    // maker to end. False when it has not: a maker stuck on the disk is left
    // behind, never joined. Any thread; later calls do nothing.
    bool stop(std::chrono::steady_clock::time_point deadline);

private:
    FileLayer& layer_;
    const std::filesystem::path folder_;
    // Shared with the maker and the spares out: a maker left behind at stop,
    // or a spare dropped after this is gone, still finds it.
    std::shared_ptr<State> state_;
    std::thread maker_;
};

} // namespace tavro

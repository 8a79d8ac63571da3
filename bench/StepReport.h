/*
 * Adds up how long named steps take and prints the sums as a tree. Times arrive in
 * StepRecorder::add under a name; take() hands them over as text and clears them, parseStepSums
 * reads that text back and addStepSums merges such sums. printStepTree then lays them over the
 * fixed table of uploadStepRows. The name ties this together: it must be spelled alike where a
 * step is timed and in the table, or the step is printed after the tree and left out of its sums.
 */
#pragma once
// Where a file's time goes in the server, for the upload benchmarks: a
// recorder of the service's step times (platform/StepTimes.h) and a file
// layer that times the flushes and renames, both installed in the server's
// process; their sums travel to the benchmark as text and are printed there
// as a tree of microseconds per file.

#include "../tests/support/TestDisk.h"
#include "platform/FileLayer.h"
#include "platform/StepTimes.h"
#include "state/SupportFolder.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tavro::bench {

struct StepSum {
    std::uint64_t count = 0;
    std::uint64_t nanoseconds = 0;
};
using StepSums = std::map<std::string, StepSum>;

class StepRecorder : public steps::Recorder {
public:
    void add(const char* name, steps::Clock::duration took) override
    {
        // Steps end on the main thread and on workers, hence the lock. The name is copied into the
        // map's key, so the pointer is not kept.
        std::lock_guard lock(mutex_);
        auto& s = sums_[name];
        ++s.count;
        s.nanoseconds += static_cast<std::uint64_t>(std::chrono::nanoseconds(took).count());
    }
    // "name<TAB>count<TAB>nanoseconds" lines; starts afresh.
    std::string take()
    {
        // Copying and clearing under one lock puts a step that ends meanwhile into the next take,
        // neither lost nor counted twice.
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& [name, s] : sums_)
            text += name + "\t" + std::to_string(s.count) + "\t" + std::to_string(s.nanoseconds) + "\n";
        sums_.clear();
        return text;
    }

private:
    std::mutex mutex_;
    std::map<std::string, StepSum> sums_;
};

// Stops at the first line that does not fit and keeps what came before. Equal names add up, so
// several takes can be joined and parsed at once: "begin" with 2 and 5,000, then with 1 and 1,000,
// gives 3 and 6,000.
inline StepSums parseStepSums(const std::string& text)
{
    StepSums sums;
    std::istringstream in(text);
    std::string name;
    StepSum s;
    while (std::getline(in, name, '\t') && in >> s.count >> s.nanoseconds) {
        // Skips the newline, which would otherwise start the next name.
        in.ignore(1);
        auto& t = sums[name];
        t.count += s.count;
        t.nanoseconds += s.nanoseconds;
    }
    return sums;
}

inline void addStepSums(StepSums& into, const StepSums& more)
{
    for (const auto& [name, s] : more) {
        into[name].count += s.count;
        into[name].nanoseconds += s.nanoseconds;
    }
}

// The real file layer, timed while a recorder is installed.
class TimedFileLayer : public FileLayer {
public:
    int flushData(int fd) override
    {
        // s lives until the base call has returned, so the call lies inside the measured time.
        steps::Step s("disk.flush_data");
        return FileLayer::flushData(fd);
    }
    void writeBehind(int fd, std::int64_t offset, std::int64_t length) override
    {
        steps::Step s("disk.write_behind");
        FileLayer::writeBehind(fd, offset, length);
    }
    int flushFolder(const std::filesystem::path& dir) override
    {
        steps::Step s("disk.flush_folder");
        return FileLayer::flushFolder(dir);
    }
    int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        // Worked out before the step starts, so this is not timed. Only a target directly in
        // Staging counts; one in a folder below it is a plain "disk.rename".
        const bool staging = to.parent_path() == supportFolderPath() / "Staging";
        steps::Step s(staging ? "disk.rename_staging" : "disk.rename");
        return FileLayer::renameNoReplace(from, to);
    }
    int linkUnnamed(int fd, const std::filesystem::path& to) override
    {
        steps::Step s("disk.link");
        return FileLayer::linkUnnamed(fd, to);
    }
};

// The steps of one small file's upload, in the order they happen, with
// their depth in the tree. A step the table does not know is listed after it.
struct StepRow {
    const char* name;
    // A row's parts are the rows after it that are one deeper, up to the next row at its own depth
    // or above.
    int depth;
    const char* label;
    bool aside = false; // runs beside the session's own steps, not in their sum
};
inline const std::vector<StepRow>& uploadStepRows()
{
    static const std::vector<StepRow> rows{
        {"file.done_to_next", 0, "\"done\" sent, next \"begin\" read: the phone's turn"},
        {"file.begin_to_offset", 0, "\"begin\" read, \"offset\" sent"},
        {"begin", 1, "session: claim, partial looked at, spare taken, handed on"},
        {"begin.hop.wait", 1, "waiting for the main thread"},
        {"begin.hop.run", 1, "on the main thread: index asked, upload shown, answered"},
        {"begin.chain", 1, "(a resume) main-thread hop, then a worker"},
        {"begin.open.wait", 2, "waiting for a worker"},
        {"begin.open.run", 2, "partial file opened and re-hashed, answered"},
        {"file.offset_to_end", 0, "\"offset\" sent, \"end\" read: the phone's turn, the data"},
        {"data", 1, "session: data frames taken"},
        {"file.end_to_done", 0, "\"end\" read, \"done\" sent"},
        {"end", 1, "session: last frames written, handed to a worker"},
        {"end.drain", 2, "waiting for the last frame's hash and write"},
        {"end.file.wait", 1, "waiting for a worker"},
        {"end.file.run", 1, "on the worker"},
        {"upload.finish", 2, "partial file finished"},
        {"upload.write", 3, "last write"},
        {"disk.flush_data", 3, "data flush (fdatasync)"},
        {"upload.verify", 3, "digest compared"},
        {"import", 2, "import"},
        {"import.stage", 3, "staging looked at"},
        {"disk.rename_staging", 3, "rename into the staging folder"},
        {"import.dates", 3, "dates set"},
        {"folder.write", 3, "folder writer"},
        {"disk.rename", 4, "rename into the tree"},
        {"folder.flush", 4, "folder flushes, with any wait behind another's"},
        {"disk.flush_folder", 5, "the fsyncs themselves"},
        {"import.unstage", 3, "staging cleared"},
        {"end.reply", 2, "\"done\" sealed and sent"},
        {"wire.read", 0, "beside: the session waiting for and reading frames", true},
        {"wire.open", 0, "beside: frames decrypted as they are read", true},
        {"handoff.wait", 0, "beside: a frame waiting for the work handed off before it", true},
        {"model.record", 0, "beside, on the main thread: record, upload finished", true},
        {"disk.link", 0, "beside: a spare given its name", true},
        {"pipeline.hash_wait", 0, "beside: earlier frames waiting for the hashing worker", true},
        {"pipeline.hash", 0, "beside, on a worker: earlier frames hashed", true},
        {"pipeline.write_wait", 0, "beside: earlier frames waiting for the writing worker", true},
        {"pipeline.write", 0, "beside, on a worker: earlier frames written", true},
        {"pipeline.last.hash_wait", 0, "beside: the last frame waiting for the hashing worker", true},
        {"pipeline.last.hash", 0, "beside, on a worker: the last frame hashed", true},
        {"pipeline.last.write_wait", 0, "beside: the last frame waiting for the writing worker", true},
        {"pipeline.last.write", 0, "beside, on a worker: the last frame written", true},
        {"disk.write_behind", 0, "beside: bytes sent on to the disk while they arrive", true},
    };
    return rows;
}

// Prints "steps_<tag>" lines: per file, the mean microseconds of each step
// and, for a step with parts, what its parts leave unexplained ("rest").
inline void printStepTree(const std::string& tag, const StepSums& sums, double files, double seconds)
{
    const auto& rows = uploadStepRows();
    // files is a divisor and must not be 0. 5,000,000 ns over 100 files come out as 50 us.
    const auto micros = [&](const std::string& name) {
        auto it = sums.find(name);
        return it == sums.end() ? 0.0 : double(it->second.nanoseconds) / 1e3 / files;
    };
    std::printf("steps_%s: %.0f us per file in all (wall clock / files), of which:\n", tag.c_str(),
                seconds * 1e6 / files);
    double top = 0;
    // The rest of a step with parts is printed after its last part.
    std::vector<std::vector<std::pair<int, double>>> restAfter(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (const auto it = sums.find(rows[i].name); it != sums.end()) {
            const double us = micros(rows[i].name);
            // Deeper rows lie within their parent's time and aside rows run beside it, so adding
            // either would count time twice.
            if (rows[i].depth == 0 && !rows[i].aside)
                top += us;
            // Indent and label width add up to 58, so the figures line up: at depth 3, 6 + 52.
            std::printf("  %*s%-*s %8.1f us  (%.2f per file)\n", 2 * rows[i].depth, "", 58 - 2 * rows[i].depth,
                        rows[i].label, us, double(it->second.count) / files);
            double parts = 0;
            bool any = false;
            std::size_t j = i + 1;
            // Walks the whole subtree but adds only the direct parts. With 900 us for
            // "upload.finish" and 200, 500 and 50 for its parts, the rest is 150.
            for (; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
                if (rows[j].depth == rows[i].depth + 1 && sums.count(rows[j].name)) {
                    parts += micros(rows[j].name);
                    any = true;
                }
            // j - 1 is the subtree's last row. A step without timed parts gets no rest line.
            if (any)
                restAfter[j - 1].push_back({rows[i].depth + 1, us - parts});
        }
        // Several subtrees can end at one row: "end.reply" closes both "end.file.run" and
        // "file.end_to_done". Outer steps were pushed first, so going backwards prints the inner
        // rest first. This runs even when the row itself has no time, or its parents' rests would
        // be dropped.
        for (auto r = restAfter[i].rbegin(); r != restAfter[i].rend(); ++r)
            std::printf("  %*s%-*s %8.1f us\n", 2 * r->first, "", 58 - 2 * r->first, "(rest)", r->second);
    }
    // 2 seconds for 100 files are 20,000 us each; with 18,500 in top, 1,500 remain. It can fall
    // below zero when files overlap in time.
    std::printf("  %-58s %8.1f us\n", "(rest: frames read, wake-ups, other files' gaps)", seconds * 1e6 / files - top);
    for (const auto& [name, s] : sums) {
        bool known = false;
        for (const auto& r : rows)
            known = known || name == r.name;
        // A step missing from the table still shows up here, but its time was not added to top.
        if (!known)
            std::printf("  %-58s %8.1f us  (%.2f per file)\n", name.c_str(), double(s.nanoseconds) / 1e3 / files,
                        double(s.count) / files);
    }
}

} // namespace tavro::bench

#pragma once
// Records of the hidden copies ".tavro-copy-XXXXXX" that a copy makes in the
// user's folders where the file system has no unnamed files (FUSE drives,
// exFAT): one small file per copy in a folder of ours (the support folder),
// on the disk before the hidden copy exists and removed once the copy is
// named or dropped. A process killed mid-copy leaves its record behind, and
// the next start removes exactly what the records name.
//
// Record files are "pending-copy-XXXXXX", text lines: "tavro hidden copy",
// the hidden copy's absolute path, and, once the copy is about to take its
// final name by a placeholder (see renameNoReplace), "placeholder " and that
// path.

#include "Disk.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro {

// A random hidden copy name ".tavro-copy-" and six letters or digits.
std::string hiddenCopyName();
// Whether name has that form.
bool isHiddenCopyName(const std::string& name);

// The record of one hidden copy; removed when destroyed or ended. Making it
// never fails the copy: without a folder, or when it cannot be written, the
// copy goes on unrecorded (a record only helps to clean up after a crash).
class CopyRecord {
public:
    CopyRecord() = default;
    // Records hidden, flushed through disk, before the caller creates it, in
    // the folder that disk keeps records in (Disk::keepCopyRecordsIn).
    // disk must outlive the record.
    static CopyRecord begin(Disk& disk, const std::filesystem::path& hidden);
    CopyRecord(CopyRecord&& other) noexcept;
    CopyRecord& operator=(CopyRecord&& other) noexcept;
    ~CopyRecord();

    // The empty placeholder about to be made under the final name, flushed,
    // in place of any noted before (none: empty).
    void notePlaceholder(const std::filesystem::path& placeholder);
    // The copy was named or removed: the record goes.
    void end();

private:
    Disk* disk_ = nullptr;
    int fd_ = -1;
    std::filesystem::path path_;
    std::string text_; // the record without a placeholder
};

// At start, while no copy runs: removes every hidden copy that a record in
// folder names (a regular file with a hidden copy's name; nothing else), the
// placeholder a record names when its copy never replaced it (still empty),
// and the records themselves. A record not made by this user is left alone;
// one of another form names nothing and only goes itself. Returns what was
// removed from the user's folders.
struct RemovedFile {
    std::filesystem::path path;
    std::int64_t bytes = 0;
};
std::vector<RemovedFile> removeInterruptedCopies(const std::filesystem::path& folder);

} // namespace tavro

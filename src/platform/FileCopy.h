#pragma once
// Fast whole-file copies and moves that never leave a partial file under the
// final name: data goes to a temporary name in the target folder and is
// renamed into place only when complete, without replacing anything. Where
// the file system has neither a no-replace rename nor hard links (FUSE
// exFAT, vfat, some network drives) the final name is taken first by an
// empty placeholder made with O_EXCL, and the complete file is renamed over it.

#include "CopyRecords.h"
#include "Disk.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace tavro {

// Copies everything from in to out at their current offsets
// (copy_file_range, else sendfile, else read/write).
std::error_code copyFileData(int inFd, int outFd);

// toDisk waits until the data is on the disk: needed before the only other
// copy is deleted, and costly (a 1 GiB flush takes longer than the copy).
enum class Flush { no, toDisk };

// A complete copy that has no name in its folder yet: an unnamed file
// (O_TMPFILE), so a crash at any moment leaves nothing behind. Where the file
// system has no unnamed files it is a hidden temporary name instead, removed
// when the copy fails or is dropped without a name, and recorded (see
// CopyRecords.h) so that one a crash left is removed at the next start.
class PendingCopy {
public:
    enum class Unnamed { whereSupported, never };

    // Copies from into dir with userFileMode(), through disk (which must
    // outlive the copy); on failure ec is set and nothing is left behind.
    static PendingCopy make(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& dir,
                            Flush flush, std::error_code& ec, Unnamed unnamed = Unnamed::whereSupported);

    PendingCopy() = default;
    PendingCopy(PendingCopy&& other) noexcept;
    PendingCopy& operator=(PendingCopy&& other) noexcept;
    ~PendingCopy();

    // The open copy, for setting its dates before it is named.
    int fd() const { return fd_; }
    bool isUnnamed() const { return hidden_.empty(); }
    // Names the copy, never over an existing file (errc::file_exists); on
    // success the copy is the file at to and this object lets go of it.
    std::error_code link(const std::filesystem::path& to);

private:
    void drop();

    Disk* disk_ = nullptr;
    int fd_ = -1;
    std::filesystem::path hidden_; // empty for an unnamed file
    CopyRecord record_;            // of the hidden name
};

// Renames from to to only if to does not exist (errc::file_exists if it
// does), on every file system a plain rename works on.
std::error_code renameNoReplace(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file: a rename on the same file system, else a copy (flushed),
// then the source is removed. to must not exist. On failure from is where it
// was and to does not exist.
std::error_code moveFile(Disk& disk, const std::filesystem::path& from, const std::filesystem::path& to);

// The file's bytes on the disk (FileLayer::flushData); cheap when they
// already are.
std::error_code flushData(Disk& disk, const std::filesystem::path& file);

// Writes every byte, retrying short and interrupted writes; false with errno
// set on failure.
bool writeAll(int fd, const void* data, std::size_t size);

// Creates dir with its missing parents and returns the folders it made,
// outermost first: their names survive a power cut only once their parents
// are flushed.
std::vector<std::filesystem::path> makeFolders(const std::filesystem::path& dir, std::error_code& ec);
// makeFolders, for a filing: a folder that another filing through disk made,
// meanwhile or before, counts as made here as long as that filing has not
// flushed it into its parent.
std::vector<std::filesystem::path> createFolders(Disk& disk, const std::filesystem::path& dir, std::error_code& ec);

// createFolders, then flushes the parent of each folder made, each once, so
// that the new folders survive a power cut (what is made in dir later is its
// maker's to flush). ec tells a failed creation or flush; the folders made
// are returned either way.
std::vector<std::filesystem::path> createFoldersDurably(Disk& disk, const std::filesystem::path& dir,
                                                        std::error_code& ec);

// The mode of a file the user creates: 0666 less the process's umask as it
// is now (a read of /proc: cheap beside the flushes of a filing).
mode_t userFileMode();
// Gives a filed file userFileMode() where it has another (a moved upload
// keeps its partial's 0600). Failures are ignored: some file systems keep no
// modes (exFAT), and the file is filed either way.
void giveUserFileMode(const std::filesystem::path& file);

// Writes the folder's entries (a rename into it) to disk; failures ignored.
void syncFolder(Disk& disk, const std::filesystem::path& dir);

} // namespace tavro

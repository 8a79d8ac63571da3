/*
 * Deletes leftovers in and around the support folder and adds up what went and the bytes it held.
 * The interrupted copies come first, then temporary state files, staging entries and partial
 * uploads, all counted in one SupportSweep that summary() turns into a log line. In the folder
 * walks an entry that cannot be removed is passed over uncounted. It has to run before any import
 * starts, since staging entries go whatever their age.
 */
#include "SupportSweep.h"

#include "platform/CopyRecords.h"

#include <array>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {
namespace fs = std::filesystem;

namespace {

// The temporary names of writeFileAtomically: "." + the file's name + ".XXXXXX".
bool isTemporaryStateFile(const std::string& name)
{
    static constexpr std::array<std::string_view, 4> files{"index.json", "devices.json", "history.json",
                                                           "identity.json"};
    // For "index.json", 10 characters long, the second dot must stand at position 11 with
    // something after it: ".index.json.Ab12Cd" matches, ".index.json" does not.
    for (auto file : files)
        if (name.size() > file.size() + 2 && name[0] == '.' && name.compare(1, file.size(), file) == 0
            && name[file.size() + 1] == '.')
            return true;
    return false;
}

// Bytes of what lies at p, folders included; an entry that vanishes counts 0.
std::int64_t bytesAt(const fs::path& p)
{
    struct stat st {};
    // lstat, so that a symbolic link counts as itself and never as its target.
    if (::lstat(p.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size;
    std::int64_t total = 0;
    std::error_code ec;
    // An error ends the walk, and the total so far stands.
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            total += st.st_size;
    return total;
}

template <class Fn> void forEachEntry(const fs::path& dir, Fn fn)
{
    std::error_code ec;
    // A missing folder sets ec and so gives no entries.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        fn(it->path());
}

} // namespace

std::string SupportSweep::summary() const
{
    std::string line = "Removed what an earlier run left behind: " + std::to_string(stateFiles)
        + " temporary state file(s), " + std::to_string(stagingFolders) + " staging folder(s), "
        + std::to_string(partials) + " partial upload(s)";
    if (!hiddenCopies.empty()) {
        line += ", " + std::to_string(hiddenCopies.size()) + " file(s) of interrupted copies:";
        for (const auto& p : hiddenCopies)
            line += " \"" + p.string() + "\"";
    }
    return line + "; " + std::to_string(bytes) + " bytes freed";
}

SupportSweep sweepSupportFolder(const fs::path& support, Date now)
{
    SupportSweep sweep;
    std::error_code ec;
    for (auto& removed : removeInterruptedCopies(support)) {
        sweep.hiddenCopies.push_back(std::move(removed.path));
        sweep.bytes += removed.bytes;
    }
    forEachEntry(support, [&](const fs::path& p) {
        if (!isTemporaryStateFile(p.filename().string()) || !fs::is_regular_file(fs::symlink_status(p, ec)))
            return;
        // Measured first, as nothing is left to measure after the removal.
        const auto size = bytesAt(p);
        if (fs::remove(p, ec)) {
            ++sweep.stateFiles;
            sweep.bytes += size;
        }
    });
    // Nothing is being imported yet: every staging folder is a leftover.
    forEachEntry(support / "Staging", [&](const fs::path& p) {
        const auto size = bytesAt(p);
        // A folder deleted only in part sets ec and is not counted.
        if (fs::remove_all(p, ec) > 0 && !ec) {
            ++sweep.stagingFolders;
            sweep.bytes += size;
        }
    });
    // A partial that is empty holds nothing worth resuming; one untouched
    // for 30 days will not be resumed and may be large.
    const auto staleBefore = Clock::to_time_t(now - SupportSweep::kStalePartial);
    forEachEntry(support / "Incoming", [&](const fs::path& p) {
        struct stat st {};
        if (p.extension() != ".part" || ::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        // Kept when it has content and was written at or after the limit. With now at
        // 1,800,000,000 seconds the limit is 1,797,408,000: a partial written in that second
        // stays, one from a second earlier goes.
        if (st.st_size != 0 && st.st_mtim.tv_sec >= staleBefore)
            return;
        if (::unlink(p.c_str()) == 0) {
            ++sweep.partials;
            sweep.bytes += st.st_size;
        }
    });
    return sweep;
}

} // namespace tavro

#include "SupportFolder.h"

#include "platform/FileCopy.h"
#include "platform/StandardPaths.h"

#include <memory>
#include <sys/stat.h>
#include <mutex>
#include <vector>

namespace tavro {
namespace {

struct Folders {
    std::once_flag supportOnce, incomingOnce, stagingOnce;
    std::filesystem::path support, incoming, staging;
};

std::mutex foldersMutex;
std::shared_ptr<Folders> folders = std::make_shared<Folders>();

std::shared_ptr<Folders> current()
{
    std::lock_guard lock(foldersMutex);
    return folders;
}

// Owner only: the folder holds phone names and addresses, every file name
// received and the files themselves. An existing folder is tightened too.
// Each folder made is flushed into its parent: a power cut soon after a first
// start must not take the identity and the pairings written into it.
void create(Disk& disk, const std::filesystem::path& p)
{
    std::error_code ec;
    createFoldersDurably(disk, p, ec); // failure shows up where files are written
    ::chmod(p.c_str(), 0700);
}

} // namespace

std::filesystem::path supportFolderPath() { return applicationSupportFolder() / "Tavro"; }

const std::filesystem::path& supportDirectory(Disk& disk)
{
    auto f = current();
    std::call_once(f->supportOnce, [&] {
        f->support = supportFolderPath();
        create(disk, f->support);
    });
    disk.keepCopyRecordsIn(f->support);
    return f->support;
}

const std::filesystem::path& incomingDirectory(Disk& disk)
{
    auto f = current();
    std::call_once(f->incomingOnce, [&] {
        f->incoming = supportDirectory(disk) / "Incoming";
        create(disk, f->incoming);
    });
    return f->incoming;
}

const std::filesystem::path& stagingDirectory(Disk& disk)
{
    auto f = current();
    std::call_once(f->stagingOnce, [&] {
        f->staging = supportDirectory(disk) / "Staging";
        create(disk, f->staging);
    });
    return f->staging;
}

void resetSupportDirectoriesForTesting()
{
    std::lock_guard lock(foldersMutex);
    // The old set stays alive for anyone still holding a reference to its paths.
    static std::vector<std::shared_ptr<Folders>> retired;
    retired.push_back(folders);
    folders = std::make_shared<Folders>();
}

} // namespace tavro

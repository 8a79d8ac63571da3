#include "SupportFolder.h"

#include "platform/FileCopy.h"
#include "platform/StandardPaths.h"

#include <sys/stat.h>

namespace tavro {

// Owner only: the folder holds phone names and addresses, every file name
// received and the files themselves. An existing folder is tightened too.
// Each folder made is flushed into its parent: a power cut soon after a first
// start must not take the identity and the pairings written into it.
void makeOwnerOnlyFolder(Disk& disk, const std::filesystem::path& folder)
{
    std::error_code ec;
    createFoldersDurably(disk, folder, ec); // failure shows up where files are written
    ::chmod(folder.c_str(), 0700);
}

std::filesystem::path supportFolderPath() { return applicationSupportFolder() / "Tavro"; }

SupportFolders::SupportFolders(Disk& disk, std::filesystem::path root)
    : disk_(disk), support_(std::move(root)), incoming_(support_ / "Incoming"), staging_(support_ / "Staging"),
      spares_(disk.layer(), incoming_)
{
}

const std::filesystem::path& SupportFolders::supportDirectory()
{
    std::call_once(supportMade_, [&] { makeOwnerOnlyFolder(disk_, support_); });
    disk_.keepCopyRecordsIn(support_);
    return support_;
}

const std::filesystem::path& SupportFolders::incomingDirectory()
{
    std::call_once(incomingMade_, [&] {
        supportDirectory();
        makeOwnerOnlyFolder(disk_, incoming_);
    });
    return incoming_;
}

const std::filesystem::path& SupportFolders::stagingDirectory()
{
    std::call_once(stagingMade_, [&] {
        supportDirectory();
        makeOwnerOnlyFolder(disk_, staging_);
    });
    return staging_;
}

} // namespace tavro

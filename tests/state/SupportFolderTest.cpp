// What the app keeps for itself stays its own: the support folder is owner
// only and so is every file in it, also what an older run left readable.

#include "ModelFixture.h"

#include "state/Log.h"
#include "state/SupportFolder.h"
#include "support/RecordingFileLayer.h"
#include "sync/IncomingUpload.h"

#include <sys/stat.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

// Only "identity.json" was owner-only: the device list, the index, the
// history, the log and the partial uploads were readable by every user.
TEST_F(ModelTest, SupportFolderAndEveryFileInItAreOwnerOnly)
{
    // What an older version left: a folder and a log open to all, and an
    // unusable identity file that is moved aside.
    fs::create_directories(home.support());
    ::chmod(home.support().c_str(), 0755);
    writeText(home.support() / "tavro.log", "old line\n");
    ::chmod((home.support() / "tavro.log").c_str(), 0644);
    writeText(home.support() / "identity.json", "{}");
    ::chmod((home.support() / "identity.json").c_str(), 0644);
    LogFile log(home.support()); // opened anew

    makeModel();
    model->start();
    model->didPair(phone("p1"));
    model->sessionStarted("p1");
    model->record(asset(std::string(64, 'a'), "p1"));
    model->sessionEnded("p1", 1, 0, 100);
    IncomingMeta meta;
    meta.hash = std::string(64, 'b');
    meta.size = 10;
    IncomingUpload partial(home.folders(), meta);
    partial.closeHandle();
    home.folders().stagingDirectory();
    logInfo("a line");
    flushLog();
    model->waitForIndexSave();

    EXPECT_EQ(modeOf(home.support()), 0700u);
    std::set<std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(home.support())) {
        const auto name = e.path().filename().string();
        seen.insert(name.substr(0, name.find(".corrupt-")));
        EXPECT_EQ(modeOf(e.path()), e.is_directory() ? 0700u : 0600u) << e.path();
    }
    for (const char* name :
         {"identity.json", "devices.json", "index.json", "history.json", "tavro.log", "Incoming", "Staging"})
        EXPECT_TRUE(seen.count(name)) << name;
    EXPECT_TRUE(seen.count(meta.hash + ".part"));
}

// A first start made ~/.local/share/Tavro (and .local/share, .local) and
// flushed the files written into it but none of the parents that gained a
// folder: a power cut a few seconds later took the identity and every
// pairing of that minute. Each parent is flushed once, when it gains the
// folder, and a later start flushes none of them again.
TEST_F(ModelTest, FirstStartFlushesTheSupportFolderIntoItsParents)
{
    using Call = RecordingFileLayer::Call;
    fs::remove_all(home.root() / ".local");
    RecordingFileLayer layer;
    makeModel();
    model->start();
    const auto share = home.root() / ".local" / "share";
    for (const auto& parent : {home.root(), home.root() / ".local", share})
        EXPECT_EQ(layer.count(Call::flushFolder, parent), 1u) << parent;
    EXPECT_TRUE(fs::exists(home.support() / "identity.json"));

    // "Incoming" and "Staging" when first used: one flush of the support folder each.
    const auto before = layer.count(Call::flushFolder, home.support());
    home.folders().incomingDirectory();
    EXPECT_EQ(layer.count(Call::flushFolder, home.support()), before + 1);
    home.folders().stagingDirectory();
    EXPECT_EQ(layer.count(Call::flushFolder, home.support()), before + 2);

    // The next start makes nothing and flushes none of them.
    model.reset();
    const auto events = layer.events().size();
    makeModel();
    model->start();
    SupportFolders again(testDisk());
    again.incomingDirectory();
    again.stagingDirectory();
    const auto all = layer.events();
    for (auto e = all.begin() + static_cast<long>(events); e != all.end(); ++e)
        EXPECT_NE(e->call, Call::flushFolder) << e->path;
}

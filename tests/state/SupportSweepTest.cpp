// What a crashed process leaves in the support folder is removed at the next
// start, before the server listens; what may still be resumed is kept.

#include "ModelFixture.h"

#include "state/Log.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

namespace {

void setModified(const fs::path& p, std::chrono::system_clock::time_point t)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(t), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

} // namespace

// Temporary state files, staging folders and partial uploads that will never
// resume used to stay for good (5,000 empty partials after 5,000 "begin"s).
TEST_F(ModelTest, StartSweepsLeftoversOfACrashedRun)
{
    const auto support = home.support();
    const auto incoming = support / "Incoming";
    const auto staging = support / "Staging";
    fs::create_directories(incoming);
    fs::create_directories(staging / std::string(64, 'a'));
    fs::create_directories(staging / "usb-1234");
    writeText(support / ".index.json.Ab12Cd", std::string(100, 'x'));
    writeText(support / ".devices.json.Zz9911", std::string(10, 'x'));
    writeText(support / ".history.json.q1w2e3", "");
    writeText(support / ".identity.json.r4t5y6", std::string(5, 'x'));
    writeText(support / "notes.txt", "kept");
    writeText(support / "index.json.corrupt-20260101T000000Z", "kept");
    writeText(staging / std::string(64, 'a') / "IMG_1.JPG", std::string(1000, 'x'));
    writeText(staging / "usb-1234" / "IMG_2.JPG", std::string(20, 'x'));

    const std::string stale = std::string(63, 'c') + "1.part", fresh = std::string(63, 'c') + "2.part",
                      empty = std::string(63, 'c') + "3.part";
    writeText(incoming / stale, std::string(3000, 'x'));
    setModified(incoming / stale, clock.t - std::chrono::hours(24 * 31));
    writeText(incoming / fresh, std::string(7, 'x'));
    setModified(incoming / fresh, clock.t - std::chrono::hours(24 * 29));
    writeText(incoming / empty, "");
    setModified(incoming / empty, clock.t);

    bool sweptBeforeServices = false;
    auto env = environment();
    env.startServices = [&](AppModel&) {
        sweptBeforeServices = !fs::exists(incoming / empty) && !fs::exists(staging / "usb-1234");
    };
    model = std::make_unique<AppModel>(env);
    model->start();
    EXPECT_TRUE(sweptBeforeServices);

    for (const char* gone : {".index.json.Ab12Cd", ".devices.json.Zz9911", ".history.json.q1w2e3",
                             ".identity.json.r4t5y6"})
        EXPECT_FALSE(fs::exists(support / gone)) << gone;
    EXPECT_TRUE(fs::exists(support / "notes.txt"));
    EXPECT_TRUE(fs::exists(support / "index.json.corrupt-20260101T000000Z"));
    EXPECT_TRUE(fs::is_directory(staging));
    EXPECT_TRUE(fs::is_empty(staging));
    EXPECT_FALSE(fs::exists(incoming / stale));
    EXPECT_FALSE(fs::exists(incoming / empty));
    EXPECT_TRUE(fs::exists(incoming / fresh));

    flushLog();
    const std::string log = file("tavro.log");
    EXPECT_NE(log.find("[INFO] Removed what an earlier run left behind: 4 temporary state file(s), 2 staging "
                       "folder(s), 2 partial upload(s); 4135 bytes freed\n"),
              std::string::npos)
        << log;

    // Nothing left: nothing more is said.
    model = std::make_unique<AppModel>(environment());
    model->start();
    flushLog();
    EXPECT_EQ(file("tavro.log").find("Removed", log.size()), std::string::npos);
}

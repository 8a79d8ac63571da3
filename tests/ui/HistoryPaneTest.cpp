// The History page: days in the user's time zone (across midnight and
// zones), their titles and order, the detail line, opening a sync (the
// 500-file cap, no file list, the folder button), and rows with one id.

#include "PaneFixture.h"
#include "ui/models/HistoryModel.h"
#include "ui/views/ViewTexts.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;
using namespace std::chrono_literals;

namespace {

// These tests fill an AppModel with history entries and received files, build a HistoryModel over
// it and read its rows back as text, one role at a time, through column(). Syncs and their files
// share one flat list: opening a sync adds rows straight below it, so row numbers shift and tests
// compare whole columns. The fixture's clock decides what counts as today, and entries are stamped
// relative to it or at fixed UTC times.
class HistoryPaneTest : public PaneFixture {
protected:
    // addHistory puts each entry first: add oldest to newest.
    void addAll(const std::vector<HistoryEntry>& newestFirst)
    {
        // Walking backwards leaves the model's history in the order of the argument, so a test can
        // write its list as it expects to read it.
        for (auto e = newestFirst.rbegin(); e != newestFirst.rend(); ++e)
            model->addHistory(*e);
    }
    // "<day title> <time>" for each sync row, in the list's order.
    static std::vector<QString> syncRows(const HistoryModel& h)
    {
        std::vector<QString> out;
        // Each column has one value per row, so index i means the same row in all three.
        const auto kinds = column(h, "kind"), days = column(h, "dayTitle"), times = column(h, "timeText");
        // Rows of other kinds are skipped, so open syncs would not disturb the result.
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i] == "sync")
                out.push_back(days[i] + " " + times[i]);
        return out;
    }
    int rowOf(const HistoryModel& h, const QString& key) const
    {
        const auto keys = column(h, "key");
        // A key that is not there gives the number of rows, one past the last, and so never
        // matches a real row.
        return static_cast<int>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    }
};

TEST_F(HistoryPaneTest, EmptyHistoryHasNoRows)
{
    HistoryModel history(*model, QTimeZone::utc());
    EXPECT_TRUE(history.empty());
    EXPECT_EQ(history.rowCount(), 0);
    // The spy starts while the list is empty, so the single signal counted is the change made by
    // the first entry.
    QSignalSpy empty(&history, &HistoryModel::emptyChanged);
    model->addHistory(historyEntry("A", clock.t));
    EXPECT_FALSE(history.empty());
    EXPECT_EQ(empty.count(), 1);
}

TEST_F(HistoryPaneTest, DaysOfTheUsersTimeZone)
{
    struct Case {
        const char* name;
        const char* zone;
        Date now;
        std::vector<Date> history; // the model's order, newest first
        std::vector<QString> rows;
    };
    // Two instants two minutes apart, on different UTC days. The first four cases use the same
    // pair and change only the zone or the present time.
    const Date beforeMidnight = utc(2026, 1, 1, 23, 59), afterMidnight = utc(2026, 1, 2, 0, 1);
    // New York is five hours behind UTC in January, so the pair falls at 6:59 PM and 7:01 PM on
    // January 1, and 10:00 UTC is already January 2 there: both are yesterday. Tokyo is nine hours
    // ahead, which puts both on the morning of January 2. At 10:00 UTC it is 7 PM that day there,
    // so they are today; at 16:00 UTC it is 1 AM on January 3, so they are yesterday.
    const std::vector<Case> cases = {
        {"either side of midnight",
         "UTC",
         utc(2026, 1, 2, 10, 0),
         {afterMidnight, beforeMidnight},
         {"Today 12:01 AM", "Yesterday 11:59 PM"}},
        {"one evening in New York",
         "America/New_York",
         utc(2026, 1, 2, 10, 0),
         {afterMidnight, beforeMidnight},
         {"Yesterday 7:01 PM", "Yesterday 6:59 PM"}},
        {"one morning in Tokyo",
         "Asia/Tokyo",
         utc(2026, 1, 2, 10, 0),
         {afterMidnight, beforeMidnight},
         {"Today 9:01 AM", "Today 8:59 AM"}},
        {"Tokyo's new day before UTC's",
         "Asia/Tokyo",
         utc(2026, 1, 2, 16, 0),
         {afterMidnight, beforeMidnight},
         {"Yesterday 9:01 AM", "Yesterday 8:59 AM"}},
        {"older days by long date",
         "UTC",
         utc(2026, 1, 5, 10, 0),
         {utc(2026, 1, 4, 8, 0), utc(2026, 1, 2, 9, 0), utc(2025, 12, 31, 18, 30)},
         {"Yesterday 8:00 AM", "January 2, 2026 9:00 AM", "December 31, 2025 6:30 PM"}},
        {"out of order within a day and across days",
         "UTC",
         utc(2026, 1, 2, 20, 0),
         {utc(2026, 1, 1, 8, 0), utc(2026, 1, 2, 9, 0), utc(2026, 1, 2, 19, 0), utc(2026, 1, 1, 22, 0)},
         {"Today 7:00 PM", "Today 9:00 AM", "Yesterday 10:00 PM", "Yesterday 8:00 AM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel::Environment env = environment();
        // The lambda holds c by reference, which is fine because the model that calls it ends with
        // this turn of the loop.
        env.now = [&] { return c.now; };
        AppModel m(env);
        for (auto d = c.history.rbegin(); d != c.history.rend(); ++d)
            m.addHistory(historyEntry("E", *d));
        HistoryModel history(m, QTimeZone(c.zone));
        watch(history);
        EXPECT_EQ(syncRows(history), c.rows);
    }
}

TEST_F(HistoryPaneTest, EqualTimesKeepTheHistorysOrder)
{
    // The first two entries have equal times, so sorting by time alone could swap them; they have
    // to stay in the history's own order.
    addAll({historyEntry("first", clock.t), historyEntry("second", clock.t), historyEntry("third", clock.t - 1h)});
    HistoryModel history(*model, QTimeZone::utc());
    EXPECT_EQ(column(history, "key"), (std::vector<QString>{"first#0", "second#0", "third#0"}));
}

TEST_F(HistoryPaneTest, MidnightTurnsTodayIntoYesterday)
{
    clock.t = *systemTime(utc(2026, 1, 1, 23, 0));
    model->addHistory(historyEntry("A", utc(2026, 1, 1, 22, 0)));
    HistoryModel history(*model, QTimeZone::utc());
    EXPECT_EQ(column(history, "dayTitle")[0], "Today");
    clock.t = *systemTime(utc(2026, 1, 2, 0, 30));
    // Setting the clock changes no entry, so the test asks for the refresh that works the titles
    // out again: 22:00 on January 1 is today at 23:00 and yesterday at 00:30.
    history.refresh();
    EXPECT_EQ(column(history, "dayTitle")[0], "Yesterday");
}

TEST_F(HistoryPaneTest, DetailLine)
{
    const Date end = utc(2026, 1, 1, 12, 0);
    struct Case {
        const char* name;
        std::optional<Date> startedAt;
        std::optional<std::string> via;
        std::int64_t bytes;
        const char* line;
    };
    // Speed is bytes over the time taken: 3,723,000,000 bytes in 3723 seconds is 1 MB/s, and 3723
    // seconds is 1h 2m 3s; 9,000,000 bytes in 90 seconds is 100 KB/s. Without a start, both speed
    // and time are left out. With a start at or after the end, the time reads 0s and 5000 bytes
    // give 5 MB/s, the same as over one millisecond, so there is no division by zero and no
    // negative speed.
    const Case cases[] = {
        {"no start, no transport", std::nullopt, std::nullopt, 4'000'000, "Pixel"},
        {"USB import without start", std::nullopt, "USB", 4'000'000, "Pixel \u00b7 USB"},
        {"an hour and some", end - 3723s, "Wi-Fi", 3'723'000'000, "Pixel \u00b7 Wi-Fi \u00b7 1 MB/s \u00b7 1h 2m 3s"},
        {"no transport, with start", end - 90s, std::nullopt, 9'000'000, "Pixel \u00b7 100 KB/s \u00b7 1m 30s"},
        {"stamped at its start", end, "Wi-Fi", 5000, "Pixel \u00b7 Wi-Fi \u00b7 5 MB/s \u00b7 0s"},
        {"stamped before its start", end + 10s, "USB", 5000, "Pixel \u00b7 USB \u00b7 5 MB/s \u00b7 0s"},
    };
    for (const auto& c : cases) {
        HistoryEntry e = historyEntry("A", end, c.startedAt, c.via);
        e.bytes = c.bytes;
        EXPECT_EQ(historyDetailLine(e), c.line) << c.name;
    }
    model->addHistory(historyEntry("A", end, end - 90s, "USB"));
    HistoryModel history(*model, QTimeZone::utc());
    EXPECT_EQ(column(history, "detailText")[0], historyDetailLine(model->history()[0]));
    // The counts and the size come from what historyEntry() fills in, as this entry's bytes are
    // not set here.
    EXPECT_EQ(column(history, "countText")[0], "3 photos and 1 videos");
    EXPECT_EQ(column(history, "bytesText")[0], "4 MB");
}

TEST_F(HistoryPaneTest, OpenSyncListsAtMost500Files)
{
    const Date end = clock.t;
    model->didPair(device("p1", "Pixel"));
    // Every third file is a video and every second one has a path, so the rows checked below cover
    // both kinds, with and without a path.
    for (int i = 0; i < 1200; ++i) {
        ReceivedAsset a;
        // The index padded to 64 digits gives each file a hash of its own.
        a.hash = QString::number(i).rightJustified(64, '0').toStdString();
        a.size = 1000 + i;
        a.name = "IMG_" + std::to_string(i) + (i % 3 == 0 ? ".mp4" : ".jpg");
        a.kind = i % 3 == 0 ? AssetKind::video : AssetKind::photo;
        a.deviceID = "p1";
        // The files arrive one second apart, from 1200 seconds to 1 second before the end. The
        // sync starts 1300 seconds before it, so all of them fall inside.
        a.receivedAt = end - 1200s + std::chrono::seconds(i);
        if (i % 2 == 0)
            a.filePath = "/home/u/Pictures/" + a.name;
        model->record(a);
    }
    model->addHistory(historyEntry("A", end, end - 1300s));
    HistoryModel history(*model, QTimeZone::utc());
    std::vector<std::filesystem::path> revealed;
    history.setRevealer([&](const std::filesystem::path& p) { revealed.push_back(p); });
    watch(history);
    EXPECT_EQ(history.rowCount(), 1) << "closed at first";
    EXPECT_EQ(column(history, "expanded")[0], "false");

    history.toggle(0);
    // One sync row and 500 of the 1200 files.
    ASSERT_EQ(history.rowCount(), 501);
    EXPECT_EQ(column(history, "expanded")[0], "true");
    const auto names = column(history, "name"), symbols = column(history, "symbol"),
               paths = column(history, "filePath"), kinds = column(history, "kind");
    EXPECT_EQ(names[1], "IMG_1199.jpg") << "newest received first";
    // With the newest first, row r holds file 1200 - r: row 1 is 1199, row 3 is 1197 and row 500
    // is 700. Files 0 to 699 are left out.
    EXPECT_EQ(names[500], "IMG_700.jpg") << "the first 500 of the list";
    EXPECT_EQ(kinds[500], "file");
    EXPECT_EQ(symbols[3], "video"); // IMG_1197.mp4
    EXPECT_EQ(symbols[1], "photo");
    EXPECT_EQ(paths[1], "") << "filed only into the photo library: no folder button";
    EXPECT_EQ(paths[2], "/home/u/Pictures/IMG_1198.jpg");
    EXPECT_EQ(column(history, "dayTitle")[1], "Today") << "files stay in their sync's section";

    // Row 1 is a file without a path and row 0 is the sync itself, so neither reaches the
    // revealer; only row 2 does.
    history.reveal(1);
    history.reveal(2);
    history.reveal(0);
    EXPECT_EQ(revealed, (std::vector<std::filesystem::path>{"/home/u/Pictures/IMG_1198.jpg"}));

    history.toggle(0);
    EXPECT_EQ(history.rowCount(), 1);
}

TEST_F(HistoryPaneTest, SyncWithoutStartHasNoFileList)
{
    model->addHistory(historyEntry("A", clock.t, std::nullopt, "USB"));
    HistoryModel history(*model, QTimeZone::utc());
    history.setExpanded(0, true);
    // The sync and one row below it that says why there are no files.
    ASSERT_EQ(history.rowCount(), 2);
    EXPECT_EQ(column(history, "kind")[1], "noFiles");
    EXPECT_EQ(column(history, "name")[1], "The file list isn't available for this sync.");
}

TEST_F(HistoryPaneTest, EntriesWithOneIdAreRowsOfTheirOwn)
{
    addAll({historyEntry("SAME", clock.t), historyEntry("SAME", clock.t - 1h)});
    HistoryModel history(*model, QTimeZone::utc());
    watch(history);
    ASSERT_EQ(history.rowCount(), 2);
    history.setExpanded(1, true);
    // The notice comes after both syncs because it belongs to the second. Had the open state been
    // kept by id alone, the first would have opened as well.
    EXPECT_EQ(column(history, "kind"), (std::vector<QString>{"sync", "sync", "noFiles"}))
        << "only the second one opens";
}

TEST_F(HistoryPaneTest, NewSyncKeepsOpenRowsOpenAndIsInserted)
{
    model->addHistory(historyEntry("A", clock.t - 2h));
    HistoryModel history(*model, QTimeZone::utc());
    watch(history);
    history.setExpanded(0, true);
    // The spies are made after the row is opened, so the notice row added by that is not counted.
    QSignalSpy reset(&history, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
    model->addHistory(historyEntry("B", clock.t));
    // B goes in above A, and A's notice moves down with it. A's key stays the same, which is how
    // its open state is found again at row 1.
    EXPECT_EQ(column(history, "key"), (std::vector<QString>{"B#0", "A#0", "A#0/none"}));
    EXPECT_EQ(column(history, "expanded")[1], "true");
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rowOf(history, "A#0"), 1);
}

TEST_F(HistoryPaneTest, FileFiledWhileOpenJoinsTheList)
{
    model->didPair(device("p1", "Pixel"));
    model->addHistory(historyEntry("A", clock.t, clock.t - 60s));
    HistoryModel history(*model, QTimeZone::utc());
    watch(history);
    history.setExpanded(0, true);
    // This sync has a start, but no file was received in its time, so it shows the notice until
    // one is.
    EXPECT_EQ(column(history, "kind"), (std::vector<QString>{"sync", "noFiles"}));
    ReceivedAsset a;
    a.hash = std::string(64, 'a');
    a.name = "IMG_1.jpg";
    a.deviceID = "p1";
    // Thirty seconds before the end lies inside the sync's 60 seconds, so the file counts as part
    // of it.
    a.receivedAt = clock.t - 30s;
    model->record(a);
    // The file takes the place of the notice; the empty first name is the sync row's.
    EXPECT_EQ(column(history, "name"), (std::vector<QString>{"", "IMG_1.jpg"}));
}

} // namespace

// The Transfer Queue: one block per phone, newest item first, percentages
// (with size 0 and a vanished upload), outcomes, and rows with one hash.

#include "PaneFixture.h"
#include "ui/models/QueueModel.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

using State = LiveSession::Item::State;

// Two phones are paired before the queue model is built, p1 first. The tests then change the live
// sessions and read the rows back by role name through column().
class QueuePaneTest : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        model->didPair(device("p1", "Pixel"));
        model->didPair(device("p2", "Galaxy"));
        queue = std::make_unique<QueueModel>(*model);
        watch(*queue);
    }
    // Replaces the phone's whole item and upload lists, so calling it again for the same phone
    // leaves nothing from the call before. An item without an entry in uploads stands for an
    // upload that has vanished.
    void items(const std::string& phone, std::vector<LiveSession::Item> list,
               std::map<std::string, LiveSession::Upload> uploads = {})
    {
        model->sessionStarted(phone);
        model->updateLive(phone, [&](LiveSession& s) {
            s.items = list;
            s.uploads = uploads;
        });
    }
    std::unique_ptr<QueueModel> queue;
};

// The size is fixed at 100 and differs from some upload sizes on purpose of the checks: 50 bytes
// received of an upload of 200 must give 25%, where this size would give 50%.
LiveSession::Item item(const std::string& hash, const std::string& name, State state = State::transferring())
{
    return {hash, name, 100, state};
}

TEST_F(QueuePaneTest, NothingSyncingWithoutItems)
{
    EXPECT_EQ(queue->rowCount(), 0);
    model->sessionStarted("p1");
    EXPECT_EQ(queue->rowCount(), 0) << "a connected phone that has begun no file";
}

TEST_F(QueuePaneTest, OneBlockPerPhoneNewestFirst)
{
    // p2 gets its items first, yet p1's block is expected on top, so the blocks do not follow the
    // order in which sessions started. Within a block the list is reversed: a, b is shown as b, a.
    items("p2", {item("c", "c.jpg"), item("d", "d.jpg")});
    items("p1", {item("a", "a.jpg"), item("b", "b.jpg")});
    EXPECT_EQ(column(*queue, "name"), (std::vector<QString>{"b.jpg", "a.jpg", "d.jpg", "c.jpg"}));
}

TEST_F(QueuePaneTest, StateOfEachItem)
{
    struct Case {
        const char* name;
        LiveSession::Item item;
        std::map<std::string, LiveSession::Upload> uploads;
        const char* symbol;
        const char* state;
        const char* percent;
        const char* message;
    };
    // The percentage comes from the upload with the item's own hash: 50 of 200 is 25% and 3 of 3
    // is 100%. A size of 0 must give 0% without dividing, and so must a missing upload or one
    // under another hash. The symbol follows the end of the name in either letter case, so
    // "CLIP.MP4" is a video but "a.mp4.jpg" is a photo. Finished items have no percentage.
    const Case cases[] = {
        {"a quarter", item("h", "IMG_1.jpg"), {{"h", {"IMG_1.jpg", 200, 50, 0}}}, "photo", "transferring", "25%", ""},
        {"size 0", item("h", "IMG_1.jpg"), {{"h", {"IMG_1.jpg", 0, 0, 0}}}, "photo", "transferring", "0%", ""},
        {"upload gone", item("h", "IMG_1.jpg"), {}, "photo", "transferring", "0%", ""},
        {"upload of another hash",
         item("h", "IMG_1.jpg"),
         {{"x", {"x.jpg", 10, 10, 0}}},
         "photo",
         "transferring",
         "0%",
         ""},
        {"capital MP4", item("h", "CLIP.MP4"), {{"h", {"CLIP.MP4", 3, 3, 0}}}, "video", "transferring", "100%", ""},
        {"mov", item("h", "clip.mov", State::done()), {}, "photo", "done", "", ""},
        {"mp4 not last", item("h", "a.mp4.jpg", State::done()), {}, "photo", "done", "", ""},
        {"duplicate", item("h", "a.jpg", State::duplicate()), {}, "photo", "duplicate", "", "Already on Mac"},
        {"failed",
         item("h", "a.jpg", State::failed("hash_mismatch: Datei kaputt")),
         {},
         "photo",
         "failed",
         "",
         "hash_mismatch: Datei kaputt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        items("p1", {c.item}, c.uploads);
        // Stops the test when there is no row, since the lines below index the first one.
        ASSERT_EQ(queue->rowCount(), 1);
        EXPECT_EQ(column(*queue, "symbol")[0], c.symbol);
        EXPECT_EQ(column(*queue, "state")[0], c.state);
        EXPECT_EQ(column(*queue, "percentText")[0], c.percent);
        EXPECT_EQ(column(*queue, "message")[0], c.message);
    }
}

TEST_F(QueuePaneTest, ItemsWithOneHashAreAllShown)
{
    // The same hash and name appear twice on one phone and once on another, so neither the hash
    // alone nor phone plus hash is enough for a unique key.
    items("p1", {item("same", "a.jpg", State::done()), item("same", "a.jpg", State::duplicate())});
    items("p2", {item("same", "a.jpg", State::duplicate())});
    const auto keys = column(*queue, "key");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[0], keys[2]);
    EXPECT_NE(keys[1], keys[2]);
}

TEST_F(QueuePaneTest, ProgressTicksUpdateRowsInPlace)
{
    // b is the newer item and therefore row 0; its upload starts at 10 of 100 bytes.
    items("p1", {item("a", "a.jpg"), item("b", "b.jpg")}, {{"b", {"b.jpg", 100, 10, 0}}});
    QSignalSpy changed(queue.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(queue.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(queue.get(), &QAbstractItemModel::rowsRemoved);
    model->updateLive("p1", [](LiveSession& s) { s.uploads["b"].received = 60; });
    EXPECT_EQ(column(*queue, "percentText")[0], "60%");
    // One tick may signal one data change, so a view repaints that row and keeps its place in the
    // list.
    EXPECT_EQ(changed.count(), 1);
    // A new file must arrive as a single insertion at the top, without any rows being removed and
    // added again.
    model->uploadBegan("p1", "c", "c.jpg", 10, 0);
    EXPECT_EQ(column(*queue, "name")[0], "c.jpg");
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    model->sessionEnded("p1", 0, 0, 0);
    EXPECT_EQ(queue->rowCount(), 0) << "the phone's rows go with its live entry";
}

} // namespace

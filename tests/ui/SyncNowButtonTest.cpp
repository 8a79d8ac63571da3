// The Sync Now button: caption states, the 4 s feedback and the busy rule.

#include "UiFixture.h"
#include "ui/panel/SyncNowPresenter.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

// Drives a SyncNowPresenter over the app model with fake timers, so time passes only when a test
// fires one. Taps go to the presenter and phone events to the model; the tests then read back
// caption, tooltip and enabled state. Each test starts with "p1" paired but neither on standby nor
// in a session. The order matters: standby before the tap sends the request at once, a tap before
// standby leaves it queued.
const QString kQueued = "At the phone's next check-in (up to 15 min)";
const QString kSyncing = "Syncing\u2026";

class SyncNowButtonTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        model->didPair(device("p1", "Pixel"));
        button = std::make_unique<SyncNowPresenter>(*model, timers.factory());
        button->setDeviceID("p1");
    }
    std::unique_ptr<SyncNowPresenter> button;
    std::shared_ptr<IdleSession> session = std::make_shared<IdleSession>();
};

TEST_F(SyncNowButtonTest, TapOnStandbyShowsSyncingForFourSeconds)
{
    model->enterStandby("p1", session);
    EXPECT_EQ(button->caption(), "");
    button->tap();
    EXPECT_EQ(session->requests, 1);
    EXPECT_EQ(button->caption(), kSyncing);
    EXPECT_EQ(button->tooltip(), "") << "the feedback carries no tooltip";
    ASSERT_EQ(timers.made.size(), 1u);
    EXPECT_EQ(timers.made[0]->delay(), std::chrono::seconds(4));
    timers.made[0]->fire();
    EXPECT_EQ(button->caption(), "") << "nothing was queued";
}

TEST_F(SyncNowButtonTest, TapWithoutStandbyQueuesUntilThePhoneConnects)
{
    QSignalSpy changed(button.get(), &SyncNowPresenter::changed);
    button->tap();
    EXPECT_EQ(button->caption(), kQueued);
    EXPECT_TRUE(button->tooltip().contains("Stay connected"));
    // The tap's own timer runs out here; the queued caption must outlast it and go only when the
    // session starts.
    timers.made.back()->fire();
    EXPECT_EQ(button->caption(), kQueued) << "the queued caption is not feedback";
    model->sessionStarted("p1");
    EXPECT_EQ(button->caption(), "");
    // A lower bound, so a step that notifies more than once does not fail the test.
    EXPECT_GE(changed.count(), 3);
}

TEST_F(SyncNowButtonTest, QueuedRequestOfAPhoneThatWentOnStandbyReadsSyncing)
{
    button->tap();
    model->enterStandby("p1", session);
    EXPECT_EQ(button->caption(), kSyncing);
    // The tooltip still tells this apart from a tap made on standby, which shows the same caption
    // with an empty tooltip.
    EXPECT_TRUE(button->tooltip().contains("Stay connected"));
}

TEST_F(SyncNowButtonTest, EachTapClearsOnItsOwnClock)
{
    model->enterStandby("p1", session);
    button->tap();
    button->tap();
    ASSERT_EQ(timers.made.size(), 2u);
    timers.made[0]->fire();
    // The second tap's timer is still pending, yet the caption is already empty: tapping again
    // does not prolong the first feedback.
    EXPECT_EQ(button->caption(), "");
    timers.made[1]->fire();
    EXPECT_EQ(button->caption(), "");
}

TEST_F(SyncNowButtonTest, DisabledOnlyWhileThePhoneIsBusy)
{
    EXPECT_TRUE(button->enabled()) << "no live entry";
    model->sessionStarted("p1");
    EXPECT_TRUE(button->enabled()) << "idle session";
    model->setPlan("p1", 3, 300);
    EXPECT_FALSE(button->enabled()) << "plan not done";
    model->updateLive("p1", [](LiveSession& s) { s.doneCount = 3; });
    EXPECT_TRUE(button->enabled()) << "plan done, nothing in flight";
    // All 3 of 3 are done at this point, so the upload alone must make the phone busy.
    model->uploadBegan("p1", "h", "a.jpg", 10, 0);
    EXPECT_FALSE(button->enabled()) << "upload in flight";
}

} // namespace

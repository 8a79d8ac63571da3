// The onboarding steps: navigation, the two pairing reactions, the chosen
// destination and the order of "Done".

#include "ui/onboarding/OnboardingPresenter.h"
#include "UiFixture.h"
#include "platform/LoginItem.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"

#include <QSignalSpy>

#include <string>
#include <vector>

using namespace tavro;
using namespace tavro::test;

namespace {

// Notes what the app did, in order, with what the model held at that moment.
struct Journal {
    // Entries stay in the order they were appended and tests compare the whole list, so a step
    // that runs too early, twice or not at all fails the comparison.
    std::vector<std::string> events;
};

// Replaces the notification service in the model's environment. The entry holds the value of
// onboardingDone() at the moment of the request, which shows whether the flag was set before the
// user is asked. Both pointers are non-owning and must be set before requestAuthorization() runs,
// since it dereferences them unchecked.
struct JournalNotifications : NotificationCenter {
    Journal* journal = nullptr;
    AppModel* model = nullptr;
    void post(const QString&, const QString&) override {}
    bool requestAuthorization() override
    {
        journal->events.push_back(std::string("ask to notify, done=") + (model->onboardingDone() ? "1" : "0"));
        return true;
    }
};

// Runs the presenter on a model whose side effects land in one journal: the fake notifications and
// the two window callbacks all append to it. A test moves to a step with reach(), acts, then
// checks the presenter, the model and the journal. Tests that need a second or a fresh presenter
// call makePresenter(), which binds it to the same model and journal.
class OnboardingTest : public UiFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because environment() and the model are inherited. The model
        // is then replaced by one built on the changed environment.
        UiFixture::SetUp();
        auto env = environment();
        env.notifications = notifications;
        model = std::make_unique<AppModel>(env);
        // The model needs the fake at construction and the fake needs the model, so the fake's
        // pointers can be filled in only now.
        notifications->journal = &journal;
        notifications->model = model.get();
        presenter = makePresenter();
    }

    std::unique_ptr<OnboardingPresenter> makePresenter()
    {
        OnboardingPresenter::Windows windows;
        // Reads the login item while the dismissal happens, so "login item=1" proves that
        // registration came before the window went away.
        windows.dismiss = [this](const QString& id) {
            journal.events.push_back("dismiss " + id.toStdString()
                                     + ", login item=" + (LoginItem::isEnabled() ? "1" : "0"));
        };
        windows.open = [this](const QString& id) { journal.events.push_back("open " + id.toStdString()); };
        return std::make_unique<OnboardingPresenter>(*model, windows);
    }

    // Walks there the way a user would, without pairing.
    void reach(int step)
    {
        // Goes forward only: a step behind the current one skips the loop and fails the assertion.
        // From 0 to 3 it presses Continue, Continue and Skip, so no phone is named on the
        // destination page. Reaching 4 stops before Done is pressed. The assertion returns from
        // this helper, not from the calling test.
        while (presenter->step() < step)
            presenter->triggerTrailing();
        ASSERT_EQ(presenter->step(), step);
    }

    // Declared before the presenter and so destroyed after it, because the presenter's window
    // callbacks write here.
    Journal journal;
    std::shared_ptr<JournalNotifications> notifications = std::make_shared<JournalNotifications>();
    std::unique_ptr<OnboardingPresenter> presenter;
};

TEST_F(OnboardingTest, NavigationBarOfEachStep)
{
    using T = OnboardingPresenter::Trailing;
    struct Case {
        int step;
        bool back;
        T trailing;
        const char* title;
        bool isDefault;
    };
    // One presenter walks through the whole table, so the rows must be in rising step order. Step
    // 2 is the odd one: its button skips, and it is not the default.
    const Case cases[] = {
        {0, false, T::continueButton, "Continue", true}, {1, true, T::continueButton, "Continue", true},
        {2, true, T::skipButton, "Skip", false},         {3, true, T::continueButton, "Continue", true},
        {4, false, T::doneButton, "Done", true},
    };
    for (const auto& c : cases) {
        reach(c.step);
        EXPECT_EQ(presenter->showsBack(), c.back) << "step " << c.step;
        EXPECT_EQ(presenter->trailing(), c.trailing) << "step " << c.step;
        EXPECT_EQ(presenter->trailingTitle(), c.title) << "step " << c.step;
        EXPECT_EQ(presenter->trailingIsDefault(), c.isDefault) << "step " << c.step;
    }
    EXPECT_EQ(presenter->pageCount(), 5);
}

TEST_F(OnboardingTest, EachActionOnEachStep)
{
    // The two pairing reports are separate actions because they differ away from the connect page:
    // at step 3 the panel's report sets the label, while the model's changes nothing.
    enum class Act { advance, back, skip, trailing, returnKey, panelPaired, modelPaired };
    struct Case {
        const char* name;
        int from;
        Act act;
        int to;
        bool labelled; // the destination page names the phone
    };
    const Case cases[] = {
        {"continue from welcome", 0, Act::advance, 1, false},
        {"no back on welcome", 0, Act::back, 0, false},
        {"no skip on welcome", 0, Act::skip, 0, false},
        {"return continues from welcome", 0, Act::returnKey, 1, false},
        {"continue from install", 1, Act::advance, 2, false},
        {"back from install", 1, Act::back, 0, false},
        {"return continues from install", 1, Act::returnKey, 2, false},
        {"no continue on connect", 2, Act::advance, 2, false},
        {"back from connect", 2, Act::back, 1, false},
        {"skip from connect", 2, Act::skip, 3, false},
        {"skip is the trailing button on connect", 2, Act::trailing, 3, false},
        {"return never skips", 2, Act::returnKey, 2, false},
        {"panel pairing on connect", 2, Act::panelPaired, 3, true},
        {"model pairing on connect", 2, Act::modelPaired, 3, true},
        {"continue from destination", 3, Act::advance, 4, false},
        {"back from destination", 3, Act::back, 2, false},
        {"no skip on destination", 3, Act::skip, 3, false},
        {"return continues from destination", 3, Act::returnKey, 4, false},
        {"model pairing elsewhere leaves destination", 3, Act::modelPaired, 3, false},
        {"panel pairing does not test the step", 3, Act::panelPaired, 3, true},
        {"model pairing elsewhere leaves install", 1, Act::modelPaired, 1, false},
        {"no back on ready", 4, Act::back, 4, false},
        {"no continue on ready", 4, Act::advance, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at step 0 with no phone named, but the model is shared. A phone paired
        // in an earlier case is still in the model, and the unlabelled cases that follow show that
        // a new presenter doesn't pick it up.
        presenter = makePresenter();
        reach(c.from);
        // The case name makes the id unique, so a pairing is a new phone to the shared model and
        // not a repeat of an earlier one.
        const PairedDevice phone = device("p-" + std::string(c.name), "Pixel");
        switch (c.act) {
        case Act::advance:
            presenter->advance();
            break;
        case Act::back:
            presenter->goBack();
            break;
        case Act::skip:
            presenter->skip();
            break;
        case Act::trailing:
            presenter->triggerTrailing();
            break;
        case Act::returnKey:
            presenter->pressReturn();
            break;
        case Act::panelPaired:
            // The model isn't told about this phone, so the name in the label has to come from the
            // panel's map.
            presenter->panelPaired({{"id", QString::fromStdString(phone.id)}, {"name", "Pixel"}});
            break;
        case Act::modelPaired:
            model->didPair(phone);
            break;
        }
        EXPECT_EQ(presenter->step(), c.to);
        EXPECT_EQ(presenter->connectedText(), c.labelled ? "Connected to Pixel" : "");
        EXPECT_FALSE(model->onboardingDone());
        // The journal is not cleared between cases. Staying empty means that no action so far
        // asked for notifications or switched a window; those effects belong to Done.
        EXPECT_TRUE(journal.events.empty());
    }
}

TEST_F(OnboardingTest, PairingBeforeTheWindowAppearedDoesNotMoveIt)
{
    // The model already holds a phone when the presenter is built. The presenter reacts to changes
    // made after that, so reaching step 2 must not jump on to 3 for the old phone.
    model->didPair(device("p1", "Pixel"));
    presenter = makePresenter();
    reach(2);
    EXPECT_EQ(presenter->step(), 2);
    model->startPairing(); // the panel appears: back to no phone
    EXPECT_FALSE(model->justPaired());
    EXPECT_EQ(presenter->step(), 2) << "a change to nothing does nothing";
    // From no phone to a phone is a change while the presenter stands on step 2, so this one moves
    // it.
    model->didPair(device("p2", "Galaxy"));
    EXPECT_EQ(presenter->step(), 3);
    EXPECT_EQ(presenter->connectedText(), "Connected to Galaxy");
}

TEST_F(OnboardingTest, OnePairingReportedTwiceMovesOnce)
{
    reach(2);
    // Created after reach(2), so the moves from 0 to 1 and from 1 to 2 are not counted.
    QSignalSpy steps(presenter.get(), &OnboardingPresenter::stepChanged);
    QSignalSpy paired(presenter.get(), &OnboardingPresenter::pairedChanged);
    const PairedDevice phone = device("p1", "Pixel");
    model->didPair(phone);
    // By now the step is 3, and the panel's report is accepted on that step too. The same id as
    // the model's phone is what marks it as a repeat, so neither signal fires again.
    presenter->panelPaired({{"id", "p1"}, {"name", "Pixel"}});
    EXPECT_EQ(presenter->step(), 3);
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(paired.count(), 1);
    ASSERT_TRUE(presenter->paired());
    // The panel's map holds an id and a name but no model, so this value can come only from the
    // record given to didPair().
    EXPECT_EQ(presenter->paired()->model, "Pixel 8") << "the model's record of the phone";
}

TEST_F(OnboardingTest, SkippingLeavesTheDestinationPageWithoutLabel)
{
    reach(2);
    presenter->skip();
    EXPECT_EQ(presenter->step(), 3);
    EXPECT_FALSE(presenter->paired());
    // Going back to step 2 matters: on step 3 a pairing reported by the model would be ignored.
    presenter->goBack();
    model->didPair(device("p1", "Pixel"));
    EXPECT_EQ(presenter->connectedText(), "Connected to Pixel") << "a pairing after going back still counts";
}

TEST_F(OnboardingTest, DoneRecordsAsksRegistersThenSwitchesWindows)
{
    reach(4);
    QSignalSpy done(model.get(), &AppModel::onboardingDoneChanged);
    // Return triggers the trailing button when it is the default, which on step 4 is Done.
    presenter->pressReturn();
    EXPECT_TRUE(model->onboardingDone());
    EXPECT_EQ(done.count(), 1);
    // The values inside the entries fix the order between them: the flag is set before the
    // notification request, the login item is registered before the onboarding window is
    // dismissed, and the main window opens last.
    const std::vector<std::string> expected = {"ask to notify, done=1", "dismiss onboarding, login item=1",
                                               "open main"};
    EXPECT_EQ(journal.events, expected);
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_FALSE(model->lastError());
    // Checks that the flag reached the stored defaults, not just the model's memory.
    EXPECT_TRUE(model->defaults().hasStoredValue(SettingsKey::onboardingDone));
}

TEST_F(OnboardingTest, DoneLeavesAnEnabledLoginItemAlone)
{
    // The entry must exist before finish() runs. Its text is the test's own, so a second
    // registration that rewrote the file would show in the comparison below.
    const std::string own = "[Desktop Entry]\nType=Application\nName=Tavro\nExec=/bin/sh\n";
    writeText(LoginItem::entryPath(), own);
    reach(4);
    presenter->finish();
    EXPECT_EQ(readText(LoginItem::entryPath()), own) << "registered once, not again";
    EXPECT_EQ(journal.events.back(), "open main");
}

TEST_F(OnboardingTest, DoneSwitchesWindowsWhenTheLoginItemCannotBeRegistered)
{
    // A file where the autostart folder should be.
    writeText(LoginItem::entryPath().parent_path(), "x");
    reach(4);
    presenter->finish();
    // The failure is kept in lastError() and does not stop the finish. This must be an assertion
    // because the next line dereferences the value.
    ASSERT_TRUE(model->lastError());
    // Searching backwards from position 0 can match only at 0, so this is a "starts with" test.
    // The text after the prefix is left open.
    EXPECT_EQ(model->lastError()->rfind("Couldn't change the login item: ", 0), 0u);
    // Same order as a normal finish, with login item=0 as the one difference.
    const std::vector<std::string> expected = {"ask to notify, done=1", "dismiss onboarding, login item=0",
                                               "open main"};
    EXPECT_EQ(journal.events, expected);
    EXPECT_TRUE(model->onboardingDone());
}

TEST_F(OnboardingTest, DestinationIsTheStoredKey)
{
    struct Case {
        QVariant stored;
        const char* reads;
    };
    // An invalid QVariant means no stored value. Unknown text, different capitals and a number
    // read as "photos", so the page has a selected option whatever the key holds.
    const Case cases[] = {
        {QVariant(), "photos"},        {QString("folder"), "folder"},    {QString("both"), "both"},
        {QString("Photos"), "photos"}, {QString("somewhere"), "photos"}, {7, "photos"},
    };
    for (const auto& c : cases) {
        // The presenter is not rebuilt between rows, so each read must reflect the value just
        // written or removed.
        if (c.stored.isValid())
            model->defaults().setValue(SettingsKey::destination, c.stored);
        else
            model->defaults().remove(SettingsKey::destination);
        EXPECT_EQ(presenter->destination(), c.reads) << c.stored.toString().toStdString();
    }
}

TEST_F(OnboardingTest, ChoosingADestinationWritesAtOnceAndOthersSeeIt)
{
    // Shares the model's defaults with the first presenter but has no direct link to it, so a
    // signal here must come through the stored key.
    auto settingsView = makePresenter(); // another reader of the key
    QSignalSpy here(presenter.get(), &OnboardingPresenter::destinationChanged);
    QSignalSpy there(settingsView.get(), &OnboardingPresenter::destinationChanged);
    presenter->setDestination("folder");
    EXPECT_EQ(model->defaults().string(SettingsKey::destination), QString("folder"));
    // The import code reads the same key into its own enum, so the text written here must be one
    // that it recognises.
    EXPECT_EQ(ImportSettings::read(model->defaults()).destination, Destination::folder);
    EXPECT_EQ(here.count(), 1);
    EXPECT_EQ(there.count(), 1);
    EXPECT_EQ(settingsView->destination(), "folder");

    presenter->setDestination("elsewhere");
    EXPECT_EQ(presenter->destination(), "folder") << "only the three options are stored";

    model->defaults().setValue(SettingsKey::destination, QString("both"));
    // The count goes to 1 for "folder", stays there for the refused "elsewhere" and reaches 2 for
    // "both".
    EXPECT_EQ(here.count(), 2) << "a change made by the settings window shows here";
}

} // namespace

// The pairing panels and the offer they keep alive.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "UiFixture.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/PairingOfferKeeper.h"
#include "ui/views/PairingPanelPresenter.h"
#include "ui/views/QmlSetup.h"
#include "ui/views/ViewRenderer.h"

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each test gets a keeper over the fixture's model, with hand-fired timers. Panels report being
// shown or hidden to the keeper, and the tests read the resulting offer from the model.
class PairingPanelTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        keeper = std::make_unique<PairingOfferKeeper>(*model, timers.factory(), environment().makeOffer);
    }
    // This is the newest timer made, so it is the renewal timer only while nothing else has asked
    // the factory for one since; there must be at least one.
    FakeTimer& renewTimer() { return *timers.made.back(); }
    // Gives an empty string when there is no offer, so tokens can be compared without first
    // checking for a pairing.
    std::string token() const { return model->pairing() ? model->pairing()->token : std::string(); }

    std::unique_ptr<PairingOfferKeeper> keeper;
};

TEST_F(PairingPanelTest, OfferFollowsThePort)
{
    PairingPanelPresenter panel(*model, *keeper);
    // Shown before any port is known, so the offer below has to come from the port change and not
    // from showing the panel.
    panel.setShown(true);
    EXPECT_FALSE(model->pairing()) << "no port yet: no offer";

    model->setServerPort(47813);
    ASSERT_TRUE(model->pairing());
    EXPECT_NE(model->pairing()->uri.find("p=47813"), std::string::npos);

    model->setServerPort(50000);
    ASSERT_TRUE(model->pairing());
    EXPECT_NE(model->pairing()->uri.find("p=50000"), std::string::npos);

    model->setServerPort(std::nullopt);
    EXPECT_FALSE(model->pairing()) << "service down: offer withdrawn";

    // The panel is hidden before the port returns: a port alone must not bring an offer back.
    panel.setShown(false);
    model->setServerPort(47813);
    EXPECT_FALSE(model->pairing()) << "no panel: no offer";
}

TEST_F(PairingPanelTest, RenewedEvery540SecondsWhileShown)
{
    model->setServerPort(47813);
    PairingPanelPresenter panel(*model, *keeper);
    panel.setShown(true);
    const std::string first = token();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(renewTimer().delay(), std::chrono::seconds(540));

    // The fake clock and the fake timer are independent. Time moves first so that the renewed
    // offer's expiry is computed from the later time; firing alone would renew it at the old one.
    clock.advance(std::chrono::seconds(540));
    renewTimer().fire();
    const std::string second = token();
    EXPECT_NE(second, first);
    EXPECT_GT(model->pairing()->expires, clock.t + std::chrono::seconds(59));

    // A second round proves that the timer is armed again after a renewal and does not stop after
    // one.
    clock.advance(std::chrono::seconds(540));
    renewTimer().fire();
    EXPECT_NE(token(), second);
    EXPECT_TRUE(renewTimer().isActive());

    panel.setShown(false);
    EXPECT_FALSE(model->pairing());
    EXPECT_FALSE(renewTimer().isActive());
    // This token had already been replaced by the second renewal, and by now the offer as a whole
    // is withdrawn too.
    EXPECT_FALSE(model->consumePairingToken(second)) << "an old code is refused once the panel is gone";
}

TEST_F(PairingPanelTest, RenewalLeavesAWithdrawnOfferAlone)
{
    model->setServerPort(47813);
    PairingPanelPresenter panel(*model, *keeper);
    panel.setShown(true);
    // Using the token withdraws the offer while the panel is still shown. A renewal that fires
    // afterwards must not put a new code in its place.
    ASSERT_TRUE(model->consumePairingToken(token())); // a phone used it
    renewTimer().fire();
    EXPECT_FALSE(model->pairing());
}

TEST_F(PairingPanelTest, TwoOpenPanelsKeepTheOfferUntilTheLastCloses)
{
    model->setServerPort(47813);
    PairingPanelPresenter onboarding(*model, *keeper);
    PairingPanelPresenter sheet(*model, *keeper);
    onboarding.setShown(true);
    sheet.setShown(true);
    ASSERT_TRUE(model->pairing());

    // Closing one of two panels must leave both the offer and the timer running; the keeper counts
    // shown panels and does not act on the first one to close.
    onboarding.setShown(false);
    ASSERT_TRUE(model->pairing()) << "the sheet still shows the code";
    EXPECT_TRUE(renewTimer().isActive());
    const std::string shown = token();
    renewTimer().fire();
    EXPECT_NE(token(), shown) << "renewal goes on for the panel still shown";

    sheet.setShown(false);
    EXPECT_FALSE(model->pairing());
}

TEST_F(PairingPanelTest, PairedPhoneIsReportedOnceToEachShownPanel)
{
    model->setServerPort(47813);
    PairingPanelPresenter shown(*model, *keeper);
    PairingPanelPresenter hidden(*model, *keeper);
    QSignalSpy shownPaired(&shown, &PairingPanelPresenter::paired);
    QSignalSpy hiddenPaired(&hidden, &PairingPanelPresenter::paired);
    shown.setShown(true);

    model->didPair(device("p1", "Pixel"));
    ASSERT_EQ(shownPaired.count(), 1);
    // The signal carries one map describing the phone, and its "id" entry is the paired device's
    // id.
    EXPECT_EQ(shownPaired.at(0).at(0).toMap().value("id").toString(), "p1");
    EXPECT_EQ(hiddenPaired.count(), 0);

    // Showing a panel again starts afresh: the earlier pairing is not reported.
    shown.setShown(false);
    // The model's record of the last pairing has to be cleared by this point, or the panel would
    // announce the same phone a second time.
    shown.setShown(true);
    EXPECT_FALSE(model->justPaired());
    EXPECT_EQ(shownPaired.count(), 1);
}

TEST_F(PairingPanelTest, DestroyedPanelWithdrawsItsOffer)
{
    model->setServerPort(47813);
    {
        // The inner scope destroys the panel while it is still shown, without setShown(false), so
        // its destruction has to sign it off from the keeper.
        PairingPanelPresenter panel(*model, *keeper);
        panel.setShown(true);
        ASSERT_TRUE(model->pairing());
    }
    EXPECT_FALSE(model->pairing());
    // A count left above zero would make the keeper go on holding an offer for a panel that no
    // longer exists.
    EXPECT_EQ(keeper->shownPanels(), 0);
}

TEST_F(PairingPanelTest, SpinnerUntilTheServiceHasAPort)
{
    registerQmlTypes();
    // The bridge has a pairing keeper of its own, built from these timers and this offer maker.
    // The QML panel registers with that one, not with the fixture's keeper.
    AppModelBridge bridge(*model, {timers.factory(), environment().makeOffer, {}, {}});
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine, viewUrl("PairingPanel"));
    // The cast gives null both when the component fails to load and when its root is not an item;
    // the assertion below then prints the component's errors.
    std::unique_ptr<QQuickItem> panel(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"bridge", QVariant::fromValue(&bridge)}})));
    ASSERT_TRUE(panel) << component.errorString().toStdString();
    QQuickWindow window;
    // This sets the visual parent only, and ownership stays with the unique_ptr. An item's
    // isVisible() depends on its visual ancestors, so the checks below need the panel placed
    // inside the window.
    panel->setParentItem(window.contentItem());
    window.show();
    // The name must exist in the view even when the item is hidden, because the result of findItem
    // is used without a null check.
    const auto shows = [&](const char* name) { return findItem(panel.get(), name)->isVisible(); };
    EXPECT_TRUE(shows("qrSpinner"));
    EXPECT_FALSE(shows("qrImage"));
    EXPECT_FALSE(shows("pairingServerError"));

    model->setServerPort(47813);
    EXPECT_TRUE(model->pairing());
    EXPECT_TRUE(shows("qrImage"));
    EXPECT_FALSE(shows("qrSpinner"));

    // With an error and no port, the error text and the spinner are shown together; the error does
    // not replace the spinner.
    model->setServerError("Listener failed");
    model->setServerPort(std::nullopt);
    EXPECT_TRUE(shows("pairingServerError"));
    EXPECT_TRUE(shows("qrSpinner"));
    EXPECT_EQ(accessibilityProblems(panel.get()), QStringList());
    model->setServerError(std::nullopt);
    model->setServerPort(47813);
    // Accessibility is checked in both states, since different items are visible in each.
    EXPECT_EQ(accessibilityProblems(panel.get()), QStringList()) << "with the code shown";

    window.hide();
    EXPECT_EQ(bridge.pairingKeeper().shownPanels(), 0) << "a hidden window's panel is not shown";
    // The window is declared after the panel and so is destroyed first; the panel is detached
    // before that happens.
    panel->setParentItem(nullptr);
}

TEST_F(PairingPanelTest, ScreenshotOfThePanelScansToTheLiveOffer)
{
    // execute() returns a negative value when the program cannot be started or crashes, so a
    // missing zbarimg leads to the skip as well as a failing one.
    if (QProcess::execute("zbarimg", {"--version"}) != 0)
        GTEST_SKIP() << "zbarimg is not installed";
    registerQmlTypes();
    model->setServerPort(47813);
    AppModelBridge bridge(*model, {timers.factory(), environment().makeOffer, {}, {}});
    QQmlEngine engine;
    prepareEngine(engine);
    // The offer on screen while the panel was drawn (it is withdrawn after).
    std::string shownURI;
    // Withdrawing the offer emits this signal too. The check for a pairing keeps the last real URI
    // from being lost at that moment.
    QObject::connect(model.get(), &AppModel::pairingChanged, [&] {
        if (model->pairing())
            shownURI = model->pairing()->uri;
    });
    QString error;
    // The panel is already gone when this returns, which is why the URI had to be caught by the
    // connection above.
    const QImage image =
        renderView(engine, viewUrl("PairingPanel"), 0, {{"bridge", QVariant::fromValue(&bridge)}}, 32, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    ASSERT_FALSE(shownURI.empty()) << "a shown panel makes an offer";
    EXPECT_FALSE(model->pairing()) << "and withdraws it when it goes";

    QTemporaryDir dir;
    const QString png = dir.filePath("pairing.png");
    ASSERT_TRUE(image.save(png));
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", png});
    ASSERT_TRUE(zbar.waitForFinished(20'000));
    // --raw leaves out the barcode type that zbarimg would otherwise print before the data, and
    // trimming removes the newline after it.
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed().toStdString(), shownURI);
}

} // namespace

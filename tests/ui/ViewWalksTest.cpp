// The geometry and contrast walks themselves: they find a text cut off at the
// side, one shortened without its whole text at hand, one that breaks a word
// across lines, a scrolling view that hides its scroll bar, and a text too
// faint for what it stands on.

#include "TextContrast.h"
#include "WholeItems.h"
#include "ui/views/QmlSetup.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

using namespace tavro;
using namespace tavro::test;

namespace {

class ViewWalksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        prepareEngine(engine);
    }
    // Takes the view out of the window while both still exist. The members then go in reverse
    // order: view, window, engine, so the engine outlives the item it made.
    void TearDown() override
    {
        if (view)
            view->setParentItem(nullptr);
    }
    void show(const char* qml, int width = 300, int height = 200)
    {
        QQmlComponent component(&engine);
        // The text has no file of its own; the URL serves as the base for relative names and as
        // the place given in error messages.
        component.setData(qml, QUrl("qrc:/walks.qml"));
        // Null when the QML does not compile or its root is not an item; the ASSERT below then
        // prints the component's errors.
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(view) << component.errorString().toStdString();
        window.setColor(Qt::white);
        window.resize(width, height);
        // This sets only the visual parent; the unique_ptr still owns the item.
        view->setParentItem(window.contentItem());
        window.show();
        // Items are polished and laid out as a frame is made, which may post further events. A few
        // rounds let sizes settle before a walk measures them.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window.grabWindow();
        }
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(ViewWalksTest, FindsWhatIsCutOff)
{
    // Each faulty text has a sound neighbour. "past the edge" starts at 250 of 300, leaving 50
    // pixels; "split" has 60 pixels and breaks after "Wi-", while "kept" has the same width but
    // goes through keepWordsWhole. "further down" lies at 100 + 300 = 400, below a window 200
    // high, yet is not reported, because a Flickable lifts the top and bottom limits for what it
    // holds.
    show(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Tavro
        Item {
            width: 300; height: 200
            Text { objectName: "past the edge"; x: 250; text: "A text too wide for the room left" }
            Text { objectName: "whole"; y: 20; text: "Fits" }
            Text { objectName: "shortened"; y: 40; width: 60; elide: Text.ElideRight; text: "A name too long to show" }
            Label {
                objectName: "shortened with a tooltip"; y: 60; width: 60; elide: Text.ElideRight
                text: "Another long name"
                ToolTip { text: "Another long name" }
            }
            Item {
                y: 80; width: 100; height: 20; clip: true
                Text { objectName: "clipped"; text: "Wider than the item that clips it" }
            }
            Text { objectName: "below the window"; y: 190; text: "Falls off\nthe bottom" }
            Text { objectName: "split"; x: 150; width: 60; wrapMode: Text.WordWrap; text: "Same Wi-Fi network" }
            Text {
                objectName: "kept"; x: 150; y: 40; width: 60; wrapMode: Text.WordWrap
                text: Theme.keepWordsWhole("Same Wi-Fi network")
            }
            Flickable {
                objectName: "scrolls"; y: 100; width: 300; height: 50
                contentHeight: 400
                Text { objectName: "further down"; y: 300; text: "Scrolls into sight" }
            }
        }
    )");
    const QStringList problems = cutOffItems(window);
    // Looks for a part of the line, since each one begins with the item's type.
    const auto found = [&](const QString& what) {
        return std::any_of(problems.begin(), problems.end(), [&](const QString& p) { return p.contains(what); });
    };
    EXPECT_TRUE(found("\"past the edge\" showing \"A text too wide for the room left\": cut off at the side"));
    EXPECT_TRUE(found("\"shortened\" showing \"A name too long to show\": shortened"));
    EXPECT_TRUE(found("\"clipped\" showing \"Wider than the item that clips it\": cut off at the side"));
    EXPECT_TRUE(found("\"below the window\" showing \"Falls off\nthe bottom\": cut off at the top or bottom"));
    EXPECT_TRUE(found("\"split\" showing \"Same Wi-Fi network\": breaks a word across lines"));
    // Exactly five, so the walk also kept quiet about "whole", the shortened label with a tooltip,
    // "kept" and "further down".
    EXPECT_EQ(problems.size(), 5) << problems.join("\n").toStdString();

    // The content is 400 high in a view of 50, and no bar is attached.
    EXPECT_EQ(hiddenScrolling(window),
              QStringList{"QQuickFlickable \"scrolls\": taller than its view, with no scroll bar in sight"});
}

TEST_F(ViewWalksTest, ScrollBarInSightIsEnough)
{
    show(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        Flickable {
            width: 300; height: 100
            contentHeight: 400
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        }
    )");
    // The content is still taller than the view, 400 against 100, so the empty list is owed to the
    // bar, whose handle AlwaysOn keeps drawn.
    EXPECT_EQ(hiddenScrolling(window), QStringList());
}

TEST_F(ViewWalksTest, ContrastIsMeasuredOnWhatLiesUnder)
{
    // Only "grey" is too faint. The black box at 0.9 lets a tenth of the page through, about 24 of
    // 255 per channel, so white on it reads well. "Large" comes to about 3.1:1, which passes only
    // because of its size, and the disabled button is not reported.
    show(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        Rectangle {
            width: 300; height: 200; color: "#f4f4f6"
            Text { objectName: "grey"; text: "Light grey on light grey"; color: "#aeaeb2" }
            Rectangle {
                y: 40; width: 300; height: 40; color: "#000000"; opacity: 0.9
                Text { objectName: "white on dark"; text: "Reads well"; color: "white" }
            }
            Text { objectName: "large"; y: 100; text: "Large"; color: "#8a8a8e"; font.pointSize: 20 }
            Button { y: 150; enabled: false; text: "Disabled" }
        }
    )");
    const QStringList problems = lowContrastTexts(window);
    // ASSERT, because the next check reads the first entry.
    ASSERT_EQ(problems.size(), 1) << problems.join("\n").toStdString();
    EXPECT_TRUE(
        problems[0].startsWith("QQuickText \"grey\" \"Light grey on light grey\": #aeaeb2 on #f4f4f6 is 2.01:1"))
        << problems[0].toStdString();
    // Checks the size flag itself, so that "Large" is known to be absent above for the right
    // reason.
    for (const DrawnText& d : drawnTexts(window)) {
        if (d.text == "Large") {
            EXPECT_TRUE(d.large) << "20 points: 3:1 is enough";
        }
    }
}

} // namespace

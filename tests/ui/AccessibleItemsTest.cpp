// The accessibility walks themselves: they find what a screen reader would
// miss, and what it would read out of order.

#include "AccessibleItems.h"
#include "UiFixture.h"
#include "ui/views/QmlSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace tavro;
using namespace tavro::test;

namespace {

// Each test builds a small scene from inline QML, places it in a shown window and compares what
// the walks report with a list written out by hand. The first runs accessibilityProblems over a
// column that mixes items to be reported with items to be passed over, so a missed report and a
// false one both show. The second runs readingOrder and readingOrderProblems over items whose
// child order differs from their places on screen. The graphics API is set before a window exists,
// and each scene leaves its window before either is destroyed.
TEST(AccessibleItemsTest, FindsUnnamedTextsControlsAndImages)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Switched on before the items are created, as controls and labels set their names only with a
    // screen reader there; accessibilityProblems itself switches it on only when called.
    QAccessible::setActive(true);
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        Column {
            Text { objectName: "plain"; text: "Invisible to screen readers" }
            Text { text: "Named"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            Label { text: "A label" }
            Text { text: "\u25cf"; Accessible.ignored: true }
            Text { visible: false; text: "Hidden" }
            AbstractButton { objectName: "unnamed"; width: 10; height: 10 }
            // Qt 6.4's buttons name themselves only after a change of text.
            Button { objectName: "textOnly"; text: "Not named by its text" }
            Button { text: "Named"; Accessible.name: text }
            Button { objectName: "untabbable"; text: "Skipped"; Accessible.name: text; focusPolicy: Qt.NoFocus }
            Image { objectName: "undecided"; source: "image://symbol/xmark/ff000000" }
            Image { source: "image://symbol/xmark/ff000000"; Accessible.ignored: true }
        }
    )",
                      QUrl("qrc:/walk.qml"));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QQuickWindow window;
    view->setParentItem(window.contentItem());
    window.show();

    const QStringList problems = accessibilityProblems(view.get());
    // In the order of the walk, a parent before its children, hence "textOnly" before its own
    // "label". Each entry is a fragment: the class name that describe() puts in front is left out.
    const QStringList expected{"\"plain\" showing \"Invisible to screen readers\": a text a screen reader does not see",
                               "\"unnamed\": a control without an accessible name",
                               "\"textOnly\" showing \"Not named by its text\": a control without an accessible name",
                               // the button's own label, uncovered as the button has no name
                               "\"label\" showing \"Not named by its text\": a text a screen reader does not see",
                               "\"untabbable\" showing \"Skipped\": a control Tab does not reach",
                               "\"undecided\" of image://symbol/xmark/ff000000: an image neither named nor hidden"};
    // Must stop the test on a mismatch, as the loop below indexes problems by the length of
    // expected.
    ASSERT_EQ(problems.size(), expected.size()) << problems.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(problems[i].contains(expected[i])) << problems[i].toStdString();
    // The window is declared after the view and so destroyed first; the view is detached while
    // both still exist.
    view->setParentItem(nullptr);
}

TEST(AccessibleItemsTest, ReadingOrderFollowsTheInterfacesAndFindsItemsReadTooLate)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    // Children in this order, shown in another: "Second" stands above "Third".
    component.setData(R"(
        import QtQuick
        Item {
            width: 300; height: 200
            Text { y: 0; text: "First"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            Text { y: 100; text: "Third"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            Text { y: 50; text: "Second"; Accessible.role: Accessible.StaticText; Accessible.name: text }
            Text { x: 200; y: 0; text: "Beside"; Accessible.role: Accessible.StaticText; Accessible.name: text }
        }
    )",
                      QUrl("qrc:/order.qml"));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QQuickWindow window;
    view->setParentItem(window.contentItem());
    window.show();

    // Names come in child order, whatever the y. The check then compares neighbours only: "Third"
    // (y 100) to "Second" (y 50) share a column and go upwards, which is the one problem; "Second"
    // to "Beside" (x 200) do not overlap sideways.
    EXPECT_EQ(readingOrder(view.get()), (QStringList{"First", "Third", "Second", "Beside"}));
    // "Beside" stands in a column of its own: read after the first, though higher.
    EXPECT_EQ(readingOrderProblems(view.get()), QStringList{"\"Second\" is read after \"Third\" but shown above it"});
    view->setParentItem(nullptr);
}

} // namespace

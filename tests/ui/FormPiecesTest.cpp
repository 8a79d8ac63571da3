// The shared form pieces: a section's header, footer and separators, a
// labelled row's sides, and the content-unavailable view, all read by a
// screen reader.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "UiFixture.h"
#include "ui/views/QmlSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>

using namespace tavro;
using namespace tavro::test;

namespace {

// The fixture compiles a QML snippet into a real window, and the tests measure what comes out.
// load() puts the created root under the window's content item, sets the widths and runs a few
// rounds of events and grabs, so the geometry read afterwards is laid out. Tests then find parts
// by object name and compare their places in the root's coordinates through inView(). Engine,
// window and root are members, so each test has its own set, and load() comes before anything that
// uses the root.
class FormPiecesTest : public ::testing::Test {
protected:
    QQuickItem* load(const QByteArray& qml, int width)
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        prepareEngine(engine);
        QQmlComponent component(&engine);
        // The imports take up the first four lines of the source, so line numbers in errorString()
        // are four higher than in the snippet passed in.
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\nimport Tavro\n" + qml,
                          QUrl("qrc:/formPieces.qml"));
        view.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(view) << component.errorString().toStdString();
        if (!view)
            return nullptr;
        // This sets only the visual parent, so that the item is drawn in the window; view still
        // owns it.
        view->setParentItem(window.contentItem());
        view->setWidth(width);
        window.resize(width, 400);
        window.show();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window.grabWindow();
        }
        return view.get();
    }
    void TearDown() override
    {
        if (view)
            view->setParentItem(nullptr);
    }
    // The separators a section draws: thin lines across its card.
    static int separators(QQuickItem* root)
    {
        int n = 0;
        // A std::function rather than auto, because the lambda has to call itself by name.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // isVisible() is false for an item inside a hidden parent too, so the line of a hidden
            // row is not counted. The width test keeps out one pixel high items that are too
            // narrow to be separators.
            if (item->isVisible() && item->height() == 1 && item->width() > 100)
                ++n;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(root);
        return n;
    }
    static QRectF inView(QQuickItem* item, QQuickItem* root)
    {
        return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;
};

TEST_F(FormPiecesTest, SectionWithHeaderFooterAndSeparatedRows)
{
    QQuickItem* root = load(R"(
        ColumnLayout {
            FormSection {
                objectName: "section"
                header: "Synced"
                footer: "Counted since pairing."
                LabeledRow { label: "Photos"; Label { objectName: "photos"; text: "1,234" } }
                LabeledRow { label: "Hidden"; visible: false; Label { text: "x" } }
                LabeledRow { label: "Videos"; Label { text: "56" } }
                LabeledRow { label: "Transferred"; Label { text: "12 MB" } }
            }
            FormSection { objectName: "bare"; LabeledRow { label: "Name"; Label { text: "Pixel" } } }
        }
    )",
                            400);
    ASSERT_TRUE(root);
    QQuickItem* section = findItem(root, "section");
    ASSERT_TRUE(section);
    // Four rows are declared and one is hidden: the three that show have two gaps. A count of 3
    // would mean that the hidden row still draws its line.
    EXPECT_EQ(separators(section), 2) << "between each two shown rows";
    EXPECT_EQ(separators(findItem(root, "bare")), 0);
    EXPECT_TRUE(findItem(section, "formSectionHeader")->isVisible());
    EXPECT_TRUE(findItem(section, "formSectionFooter")->isVisible());
    EXPECT_FALSE(findItem(findItem(root, "bare"), "formSectionHeader")->isVisible());
    EXPECT_FALSE(findItem(findItem(root, "bare"), "formSectionFooter")->isVisible());

    // Label leading, value trailing, on one line.
    const QRectF label = inView(findItems(section, "labeledRowLabel").front(), root);
    const QRectF value = inView(findItem(section, "photos"), root);
    EXPECT_LT(label.right(), value.left());
    // The card fills the 400 wide root and keeps 14 inside its edge, so the value has to end near
    // 386.
    EXPECT_NEAR(value.right(), 400 - 14, 1.5) << "the value ends at the card's inner edge";
    EXPECT_NEAR(label.center().y(), value.center().y(), 1);
    EXPECT_EQ(accessibilityProblems(root), QStringList());
}

TEST_F(FormPiecesTest, ContentUnavailableViewIsCentred)
{
    QQuickItem* root = load(R"(
        ContentUnavailableView {
            width: 500; height: 300
            symbol: "clock"; title: "No History Yet"; description: "Synced photos and videos will be listed here."
        }
    )",
                            500);
    ASSERT_TRUE(root);
    // load() sets only the width, so the height is set here and one more round lays the view out
    // before it is measured.
    root->setHeight(300);
    QCoreApplication::processEvents();
    window.grabWindow();
    const QRectF title = inView(findItem(root, "unavailableTitle"), root);
    // Half of the 500 width is 250; the tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(title.center().x(), 250, 1.5);
    EXPECT_TRUE(findItem(root, "unavailableDescription")->isVisible());
    EXPECT_EQ(accessibilityProblems(root), QStringList());
}

} // namespace

// "Choose…" for the destination folder: without the desktop's chooser (no
// portal; tests/platform/PortalFolderChooserTest has the portal itself) our
// own is asked for. Our own chooser takes the folder the user is in, never a
// row of it, an empty folder too; Cancel and Escape take nothing.

#include "ui/settings/FolderChooser.h"
#include "AccessibleItems.h"
#include "ModelTester.h"
#include "QuickItems.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "ui/settings/FolderBrowser.h"
#include "ui/views/QmlSetup.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

using namespace tavro;
using namespace tavro::test;
namespace fs = std::filesystem;

// Readable failures: gtest finds these by the argument's namespace.
void PrintTo(const QString& s, std::ostream* out) { *out << '"' << s.toStdString() << '"'; }
void PrintTo(const QStringList& l, std::ostream* out) { *out << l.join("\n").toStdString(); }
void PrintTo(const QUrl& u, std::ostream* out) { *out << u.toString().toStdString(); }

namespace {

// A tree to choose in: "Pixel 8" and "Galaxy" hold nothing but one folder; a
// hidden folder and a file are not offered.
struct Tree {
    explicit Tree(const fs::path& root) : root(root)
    {
        fs::create_directories(root / "Pixel 8" / "2025");
        fs::create_directories(root / "Galaxy");
        fs::create_directories(root / ".cache");
        writeText(root / "notes.txt", "x");
    }
    QUrl url(const fs::path& sub = {}) const
    {
        return QUrl::fromLocalFile(QString::fromStdString((sub.empty() ? root : root / sub).string()));
    }
    fs::path root;
};

// --- the desktop's chooser, or ours where there is none

class PortalChooserTest : public ::testing::Test {
protected:
    TempHome home;
    PrivateBus bus;
    Tree tree{home.root() / "Pictures"};

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(bus.connect("chooser-client").isConnected());
    }
    std::unique_ptr<FolderChooser> chooser()
    {
        return std::make_unique<FolderChooser>(PortalFolderChooser::Options{"chooser-client", std::chrono::seconds(5)});
    }
};

// Where no portal runs (or it has no chooser), ours is asked for, at the
// start folder; once learnt, the bus is not asked again.
TEST_F(PortalChooserTest, WithoutAPortalOursIsAskedFor)
{
    auto folders = chooser();
    QSignalSpy own(folders.get(), &FolderChooser::ownChooserNeeded);
    folders->open("Choose a Folder", tree.url(), nullptr);
    ASSERT_TRUE(own.wait(5000));
    EXPECT_EQ(own.front().front().toUrl(), tree.url());
    folders->open("Choose a Folder", tree.url("Galaxy"), nullptr);
    ASSERT_EQ(own.count(), 2) << "at once";
    EXPECT_EQ(own.back().front().toUrl(), tree.url("Galaxy"));
}

// --- our own chooser

class OwnChooserTest : public ::testing::Test {
protected:
    TempHome home;
    Tree tree{home.root() / "Pictures"};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> host;
    QObject* dialog = nullptr;

    void SetUp() override
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QAccessible::setActive(true);
        registerQmlTypes();
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tavro\nItem { width: 520; height: 420\n"
                          "  property alias dialog: dialog\n"
                          "  FolderChooserDialog { id: dialog; title: \"Choose a Folder\" } }",
                          QUrl("qrc:/chooserTest.qml"));
        host.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(host) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(520, 420);
        host->setParentItem(window->contentItem());
        window->show();
        dialog = host->property("dialog").value<QObject*>();
        ASSERT_TRUE(dialog);
        auto* browser = dialog->findChild<FolderBrowser*>();
        ASSERT_TRUE(browser);
        watch(*browser->subfolders());
        spy = std::make_unique<QSignalSpy>(dialog, SIGNAL(chosen(QUrl)));
        ASSERT_TRUE(spy->isValid());
    }
    void TearDown() override
    {
        if (host)
            host->setParentItem(nullptr);
    }
    // What the chooser answered, in order.
    std::unique_ptr<QSignalSpy> spy;

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            window->grabWindow();
        }
    }
    void openAt(const QUrl& folder)
    {
        QMetaObject::invokeMethod(dialog, "openAt", Q_ARG(QUrl, folder));
        settle();
    }
    QQuickItem* shown(const QString& name) const
    {
        for (QQuickItem* item : findItems(window->contentItem(), name))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    QStringList rows() const
    {
        QStringList names;
        for (QQuickItem* row : findItems(window->contentItem(), "subfolder"))
            if (row->isVisible())
                names << row->property("name").toString();
        return names;
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at);
        settle();
    }
    void click(const QString& name) { click(shown(name)); }
    QQuickItem* row(const QString& name) const
    {
        for (QQuickItem* r : findItems(window->contentItem(), "subfolder"))
            if (r->isVisible() && r->property("name").toString() == name)
                return r;
        return nullptr;
    }
    std::vector<QUrl> answers() const
    {
        std::vector<QUrl> out;
        for (const auto& args : *spy)
            out.push_back(args.front().toUrl());
        return out;
    }
    bool isOpen() const { return dialog->property("opened").toBool() || dialog->property("visible").toBool(); }
};

// The fallback dialog of Qt opened with the first row highlighted, and
// "Open" took that row: files went to …/Pixel 8/Pixel 8/.
TEST_F(OwnChooserTest, ChooseTakesTheFolderTheUserIsIn)
{
    openAt(tree.url());
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Pictures");
    EXPECT_EQ(rows(), (QStringList{"Galaxy", "Pixel 8"})) << "no hidden folder, no file";
    EXPECT_EQ(accessibilityProblems(window->contentItem()), QStringList());
    click("folderChoose");
    EXPECT_EQ(answers(), std::vector<QUrl>{tree.url()}) << "not the first row";
    EXPECT_FALSE(isOpen());
}

TEST_F(OwnChooserTest, AnEmptyFolderCanBeChosen)
{
    openAt(tree.url());
    click(row("Galaxy"));
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Galaxy");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(shown("noSubfolders"));
    ASSERT_TRUE(shown("folderChoose")->isEnabled());
    click("folderChoose");
    EXPECT_EQ(answers(), std::vector<QUrl>{tree.url("Galaxy")});
}

TEST_F(OwnChooserTest, KeysGoInAndUpAndReturnChooses)
{
    openAt(tree.url());
    QTest::keyClick(window.get(), Qt::Key_Down); // the first row: "Galaxy"
    QTest::keyClick(window.get(), Qt::Key_Down); // "Pixel 8"
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Pixel 8");
    EXPECT_EQ(rows(), QStringList{"2025"});
    EXPECT_TRUE(answers().empty()) << "going in is not choosing";
    QTest::keyClick(window.get(), Qt::Key_Left);
    settle();
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Pictures");
    QTest::keyClick(window.get(), Qt::Key_Return); // no row picked: the folder the user is in
    settle();
    EXPECT_EQ(answers(), std::vector<QUrl>{tree.url()});
}

TEST_F(OwnChooserTest, CancelAndEscapeTakeNothing)
{
    openAt(tree.url());
    click(row("Pixel 8"));
    click("folderCancel");
    EXPECT_FALSE(isOpen());
    openAt(tree.url());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(answers().empty());
}

// A folder that is gone (a disk unplugged) opens its nearest existing parent.
TEST_F(OwnChooserTest, OpensAtTheNearestFolderThatIsThere)
{
    openAt(tree.url("Galaxy/2024/05"));
    EXPECT_EQ(shown("currentFolderName")->property("text").toString(), "Galaxy");
    click("folderChoose");
    EXPECT_EQ(answers(), std::vector<QUrl>{tree.url("Galaxy")});
}

} // namespace

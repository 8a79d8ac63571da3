// The windows that list every paired phone make only the rows in view: with
// hundreds of phones the Overview's cards and the Devices tab's sections are
// made as the page scrolls to them, and read in the order they are shown.

#include "AccessibleItems.h"
#include "QuickItems.h"
#include "WindowFixture.h"

#include <QTest>

using namespace tavro;
using namespace tavro::test;

namespace {

constexpr int kPhones = 400;
// A window's worth of rows and the list's cache around them, with room to spare.
constexpr std::size_t kAtMost = 40;

class LongDeviceListsTest : public WindowFixture {
protected:
    static void settle(QQuickWindow& w)
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            w.grabWindow();
        }
    }
    // The phones' names in the rows made so far.
    static QStringList madeNames(QQuickItem* root, const QString& row, const char* nameProperty)
    {
        QStringList names;
        for (QQuickItem* item : findItems(root, row)) {
            if (qstrcmp(nameProperty, "header") == 0)
                names << item->property("header").toString();
            else if (QQuickItem* name = findItem(item, "deviceName"))
                names << name->property("text").toString();
        }
        return names;
    }
};

TEST_F(LongDeviceListsTest, OnlyTheRowsInViewAreMade)
{
    struct Case {
        const char* window;
        int tab;
        const char* list;
        const char* row;
        const char* nameProperty; // the section's header, else the card's "deviceName"
    };
    const Case cases[] = {
        {"main", -1, "overviewCards", "overviewDeviceCard", "text"},
        {"settings", 2, "deviceSections", "deviceSection", "header"},
    };
    for (int i = 0; i < kPhones; ++i)
        model->didPair(device("p" + std::to_string(i), "Phone " + std::to_string(i)));
    const QString first = "Phone 0", last = "Phone " + QString::number(kPhones - 1);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QQuickWindow* w = router->open(c.window);
        ASSERT_TRUE(w);
        if (c.tab >= 0)
            w->findChild<QQuickItem*>("sceneContent")
                ->property("item")
                .value<QQuickItem*>()
                ->setProperty("currentTab", c.tab);
        settle(*w);
        QQuickItem* list = findItem(w->contentItem(), c.list);
        ASSERT_TRUE(list);
        QStringList made = madeNames(list, c.row, c.nameProperty);
        EXPECT_GT(made.size(), 0);
        EXPECT_LE(static_cast<std::size_t>(made.size()), kAtMost);
        EXPECT_TRUE(made.contains(first));
        EXPECT_FALSE(made.contains(last));

        // To the end, as far as the page goes (its height is an estimate until the rows are made).
        auto* page = list->property("page").value<QQuickItem*>();
        ASSERT_TRUE(page);
        for (int i = 0; i < 20; ++i) {
            const qreal end = page->property("originY").toReal() + page->property("contentHeight").toReal()
                + page->property("bottomMargin").toReal() - page->height();
            page->setProperty("contentY", end);
            settle(*w);
        }
        made = madeNames(list, c.row, c.nameProperty);
        EXPECT_LE(static_cast<std::size_t>(made.size()), kAtMost);
        EXPECT_TRUE(made.contains(last)) << made.join(", ").toStdString();
        EXPECT_FALSE(made.contains(first)) << "scrolled out of view, let go";
        EXPECT_EQ(readingOrderProblems(list), QStringList());
        router->dismiss(c.window);
    }
}

TEST_F(LongDeviceListsTest, TabGoesOnThroughRowsNotMadeYet)
{
    for (int i = 0; i < kPhones; ++i)
        model->didPair(device("p" + std::to_string(i), "Phone " + std::to_string(i)));
    QQuickWindow* w = router->open("settings");
    ASSERT_TRUE(w);
    w->findChild<QQuickItem*>("sceneContent")->property("item").value<QQuickItem*>()->setProperty("currentTab", 2);
    settle(*w);
    QQuickItem* list = findItem(w->contentItem(), "deviceSections");
    ASSERT_TRUE(list);
    auto* page = list->property("page").value<QQuickItem*>();
    const QString wanted = "Phone 30";

    // Each section holds Sync Now and Remove Device: Tab from the first reaches the 31st.
    findItems(list, "syncNowButton").front()->forceActiveFocus(Qt::TabFocusReason);
    QStringList outOfSight;
    bool reached = false;
    for (int i = 0; i < 80 && !reached; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        settle(*w);
        QQuickItem* focused = w->activeFocusItem();
        ASSERT_TRUE(focused);
        if (!list->isAncestorOf(focused))
            continue; // the tab bar, on the way round
        const QRectF r = focused->mapRectToItem(page, QRectF(0, 0, focused->width(), focused->height()));
        if (r.top() < 0 || r.bottom() > page->height())
            outOfSight << focused->objectName();
        for (QQuickItem* p = focused; p; p = p->parentItem())
            reached = reached || (p->objectName() == "deviceSection" && p->property("header").toString() == wanted);
    }
    EXPECT_TRUE(reached) << "Tab stopped before " << wanted.toStdString();
    EXPECT_EQ(outOfSight, QStringList()) << "every control reached shows";
}

} // namespace

// The main window's sidebar and selection: rows and their order, the badge,
// pages by selection, the arrow keys, the sheet, and a removed phone.

#include "PaneFixture.h"
#include "ui/main/MainWindowPresenter.h"
#include "ui/models/SidebarModel.h"

#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

// The fixture drives a MainWindowPresenter directly, with no window on screen, and reads the
// sidebar rows as text columns. Tests change the model or call select(), moveSelection() and
// activate(), then compare the selection, the page, the device id and the selected row. The
// selection is a string key and the row is where that key now stands in the sidebar, so the row
// can change, or become -1, while the selection stays the same.
class MainWindowTest : public PaneFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the presenter is built on its model.
        PaneFixture::SetUp();
        window = std::make_unique<MainWindowPresenter>(*model);
        watch(*window->sidebar());
    }
    std::vector<QString> titles() const { return column(*window->sidebar(), "title"); }
    std::unique_ptr<MainWindowPresenter> window;
};

TEST_F(MainWindowTest, StartsOnTheOverviewWithoutTheSheet)
{
    EXPECT_EQ(window->selection(), "overview");
    EXPECT_EQ(window->page(), "overview");
    EXPECT_EQ(window->selectedRow(), 0);
    EXPECT_FALSE(window->showingPairing());
}

TEST_F(MainWindowTest, RowsInOrderWithTheDevicesSection)
{
    EXPECT_EQ(titles(), (std::vector<QString>{"Overview", "Transfer Queue", "History", "Add Phone\u2026"}))
        << "no phone: the Devices section holds only Add Phone";
    EXPECT_EQ(column(*window->sidebar(), "section"), (std::vector<QString>{"", "", "", "Devices"}));
    EXPECT_EQ(column(*window->sidebar(), "symbol"),
              (std::vector<QString>{"square.grid.2x2", "list.bullet.rectangle", "clock", "plus"}));

    model->didPair(device("p1", "Pixel 8"));
    model->didPair(device("p2", "Galaxy"));
    model->didPair(device("p3", "Moto"));
    model->sessionStarted("p1");
    model->enterStandby("p3", std::make_shared<IdleSession>());
    // Phones stand in the order they were paired, not by name: Galaxy stays after Pixel 8. Add
    // Phone stays last.
    EXPECT_EQ(titles(),
              (std::vector<QString>{"Overview", "Transfer Queue", "History", "Pixel 8", "Galaxy", "Moto",
                                    "Add Phone\u2026"}));
    EXPECT_EQ(column(*window->sidebar(), "badge"),
              (std::vector<QString>{"false", "false", "false", "true", "false", "false", "false"}))
        << "only a connected phone has the dot; one on standby has none";
    // Rows 0 to 2 are the fixed pages, so the first phone is row 3; its key is its id behind
    // "device:".
    EXPECT_EQ(column(*window->sidebar(), "key")[3], "device:p1");
    EXPECT_EQ(column(*window->sidebar(), "selectable")[6], "false") << "Add Phone is not a destination";
}

TEST_F(MainWindowTest, PagesBySelection)
{
    model->didPair(device("p1", "Pixel 8"));
    struct Case {
        const char* selection;
        const char* page;
        const char* deviceID;
        int row;
    };
    // deviceID() is empty on each page but a phone's. An empty selection still has a page to show
    // but no row to mark, hence -1.
    const Case cases[] = {
        {"overview", "overview", "", 0},  {"queue", "queue", "", 1}, {"history", "history", "", 2},
        {"device:p1", "device", "p1", 3}, {"", "overview", "", -1}, // cleared: the Overview, no row
    };
    for (const auto& c : cases) {
        window->select(c.selection);
        EXPECT_EQ(window->page(), c.page) << c.selection;
        EXPECT_EQ(window->deviceID(), c.deviceID) << c.selection;
        EXPECT_EQ(window->selectedRow(), c.row) << c.selection;
    }
}

TEST_F(MainWindowTest, ArrowKeysMoveOverTheDestinations)
{
    model->didPair(device("p1", "Pixel 8"));
    model->didPair(device("p2", "Galaxy"));
    struct Case {
        const char* from;
        int step;
        const char* to;
    };
    // The destinations here are overview, queue, history, p1 and p2, and a step past either end
    // stays put. With nothing selected, a step down begins at the first and a step up at the last.
    // A key with no row, such as device:gone, counts as nothing selected.
    const Case cases[] = {
        {"overview", 1, "queue"},      {"queue", 1, "history"},        {"history", 1, "device:p1"},
        {"device:p2", 1, "device:p2"}, // Add Phone is skipped; the last destination stays
        {"overview", -1, "overview"},  {"device:p1", -1, "history"},   {"", 1, "overview"},
        {"", -1, "device:p2"},         {"device:gone", 1, "overview"},
    };
    for (const auto& c : cases) {
        window->select(c.from);
        window->moveSelection(c.step);
        EXPECT_EQ(window->selection(), c.to) << c.from << " " << c.step;
    }
}

TEST_F(MainWindowTest, AddPhoneOpensTheSheetAndKeepsTheSelection)
{
    window->select("history");
    // The last row is Add Phone: activating it opens the sheet instead of changing the selection.
    window->activate(window->sidebar()->rowCount() - 1);
    EXPECT_TRUE(window->showingPairing());
    EXPECT_EQ(window->selection(), "history");
    window->activate(1);
    EXPECT_EQ(window->selection(), "queue");
    // A row number past the end is ignored, and the selection stays at queue.
    window->activate(99);
    EXPECT_EQ(window->selection(), "queue");
}

TEST_F(MainWindowTest, NewPhoneIsAddedAtTheEndUnselected)
{
    model->didPair(device("p1", "Pixel 8"));
    window->select("device:p1");
    QSignalSpy reset(window->sidebar(), &QAbstractItemModel::modelReset);
    QSignalSpy row(window.get(), &MainWindowPresenter::selectedRowChanged);
    model->didPair(device("p2", "Galaxy"));
    EXPECT_EQ(titles()[4], "Galaxy");
    EXPECT_EQ(window->selection(), "device:p1");
    // The new phone goes in below p1, so p1 keeps row 3. The view's own selection would be lost on
    // a model reset, which is why the rows must be inserted.
    EXPECT_EQ(window->selectedRow(), 3);
    EXPECT_EQ(reset.count(), 0) << "rows are inserted, not rebuilt";

    model->renameDevice("p1", "Work phone");
    // A new name changes the row's title but not its place or its key.
    EXPECT_EQ(titles()[3], "Work phone");
}

TEST_F(MainWindowTest, RemovedPhoneKeepsItsPageUntilAnotherIsChosen)
{
    model->didPair(device("p1", "Pixel 8"));
    model->didPair(device("p2", "Galaxy"));
    window->select("device:p1");
    QSignalSpy row(window.get(), &MainWindowPresenter::selectedRowChanged);
    model->removeDevice("p1");
    EXPECT_EQ(titles(), (std::vector<QString>{"Overview", "Transfer Queue", "History", "Galaxy", "Add Phone\u2026"}));
    // The selection still names p1, so the page stays on it although its row is gone and no row is
    // marked.
    EXPECT_EQ(window->page(), "device");
    EXPECT_EQ(window->deviceID(), "p1");
    EXPECT_EQ(window->selectedRow(), -1);
    // At least one signal is needed for the view to drop its mark; how many more are sent is left
    // open.
    EXPECT_GE(row.count(), 1);
    window->select("device:p2");
    // Galaxy moved up from row 4 to row 3 when p1's row went.
    EXPECT_EQ(window->selectedRow(), 3);
}

} // namespace

/*
 * Rebuilds the sidebar from the model's devices and connected set. Each change takes one path:
 * makeRows() builds the whole list afresh and applyRows() brings rows_ to it, so no code here
 * edits a single shown row.
 */
#include "SidebarModel.h"

#include "state/AppModel.h"
#include "ui/main/MainWindowPresenter.h"

#include <QCoreApplication>

namespace tavro {

const QString SidebarModel::kAddPhone = QStringLiteral("addPhone");

SidebarModel::SidebarModel(AppModel& model, QObject* parent) : KeyedListModel(parent), model_(model)
{
    showRows(rows_, roles(), TitleRole);
    applyRows(rows_, makeRows());
    // Both signals need the full rebuild: the device list decides which rows exist, the connected
    // set decides their badges.
    for (auto sig : {&AppModel::devicesChanged, &AppModel::connectedChanged})
        connect(&model_, sig, this, &SidebarModel::refresh);
}

const ListRoles<SidebarRow>& SidebarModel::roles()
{
    static const ListRoles<SidebarRow> roles{
        {KeyRole, "key", &SidebarRow::key},
        {TitleRole, "title", &SidebarRow::title},
        {SymbolRole, "symbol", &SidebarRow::symbol},
        {SectionRole, "section", &SidebarRow::section},
        {FirstOfSectionRole, "firstOfSection", &SidebarRow::firstOfSection},
        {DeviceIDRole, "deviceID", &SidebarRow::deviceID},
        {SelectableRole, "selectable", &SidebarRow::selectable},
        {BadgeRole, "badge", &SidebarRow::badge},
    };
    return roles;
}

int SidebarModel::rowOf(const QString& key) const
{
    // Rows that are not selectable are passed over, so "addPhone" gives -1 although a row has that
    // key.
    const auto& all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].selectable && all[i].key == key)
            return static_cast<int>(i);
    return -1;
}

std::vector<SidebarRow> SidebarModel::makeRows() const
{
    // Hides QObject's own tr, so the titles are looked up in the "MainWindow" context and not in
    // this class's.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    std::vector<SidebarRow> rows = {
        {MainWindowPresenter::kOverview, tr("Overview"), "square.grid.2x2", {}, {}, true, false, false},
        {MainWindowPresenter::kQueue, tr("Transfer Queue"), "list.bullet.rectangle", {}, {}, true, false, false},
        {MainWindowPresenter::kHistory, tr("History"), "clock", {}, {}, true, false, false},
    };
    const QString devices = tr("Devices");
    for (const auto& d : model_.devices()) {
        const QString id = QString::fromStdString(d.id);
        rows.push_back({MainWindowPresenter::deviceKey(id), QString::fromStdString(d.name), "smartphone", devices, id,
                        true, model_.connected().count(d.id) > 0, false});
    }
    rows.push_back({kAddPhone, tr("Add Phone\u2026"), "plus", devices, {}, false, false, false});
    // A row opens a section when its section is not empty and differs from the one above. With two
    // phones the rows are 0 to 5 and only row 3, the first phone, is marked; with none, row 3 is
    // the add button and carries the title.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].firstOfSection = !rows[i].section.isEmpty() && (i == 0 || rows[i - 1].section != rows[i].section);
    return rows;
}

void SidebarModel::refresh() { applyRows(rows_, makeRows()); }

} // namespace tavro

#pragma once
// The rows of the main window's sidebar, in order: "Overview", "Transfer
// Queue", "History", then the "Devices" section with one row per paired
// phone (in pairing order) and the "Add Phone…" button, which is a row but
// not a destination.

#include "KeyedListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class AppModel;

struct SidebarRow {
    QString key; // the destination (see MainWindowPresenter), or "addPhone"
    QString title;
    QString symbol;
    QString section; // "" for the fixed pages, else "Devices"
    QString deviceID;
    bool selectable = true;
    bool badge = false;          // the green dot: the phone is connected
    bool firstOfSection = false; // the section's title stands above this row
    bool operator==(const SidebarRow&) const = default;
};

class SidebarModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by MainWindowPresenter")
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
        SectionRole,
        FirstOfSectionRole,
        DeviceIDRole,
        SelectableRole,
        BadgeRole,
    };

    static const QString kAddPhone;

    explicit SidebarModel(AppModel& model, QObject* parent = nullptr);

    const std::vector<SidebarRow>& rows() const { return rows_; }

    // The row of a destination key; -1 when no row has it.
    int rowOf(const QString& key) const;
    void refresh();

private:
    static const ListRoles<SidebarRow>& roles();
    std::vector<SidebarRow> rows_;
    std::vector<SidebarRow> makeRows() const;

    AppModel& model_;
};

} // namespace tavro

#pragma once
// The rows of the panel's menu, in order, each with the key that
// AppModelBridge::triggerMenuRow acts on. The bridge hands in the rows; the
// keys stay, so a change (an updater that can check) updates a row in place.

#include "KeyedListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

struct MenuRow {
    QString key;
    QString title;
    QString symbol;
    bool enabled = true;
    bool operator==(const MenuRow&) const = default;
};

class MenuRowsModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The bridge's menuRows")
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SymbolRole,
        EnabledRole,
    };

    explicit MenuRowsModel(QObject* parent = nullptr);

    const std::vector<MenuRow>& rows() const { return rows_; }
    void setRows(std::vector<MenuRow> rows) { applyRows(rows_, std::move(rows)); }

private:
    static const ListRoles<MenuRow>& roles();
    std::vector<MenuRow> rows_;
};

} // namespace tavro

#include "MenuRowsModel.h"

namespace tavro {

const ListRoles<MenuRow>& MenuRowsModel::roles()
{
    static const ListRoles<MenuRow> roles{
        {KeyRole, "key", &MenuRow::key},
        {TitleRole, "title", &MenuRow::title},
        {SymbolRole, "symbol", &MenuRow::symbol},
        {EnabledRole, "enabled", &MenuRow::enabled},
    };
    return roles;
}

QVariant MenuRowsModel::data(const QModelIndex& index, int role) const
{
    return roleData(rows_, index, role, roles(), TitleRole);
}

QHash<int, QByteArray> MenuRowsModel::roleNames() const { return roleNamesOf(roles()); }

} // namespace tavro

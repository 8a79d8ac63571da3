/*
 * Names the fields of a menu row as roles and registers them with the base, the title being what
 * Qt::DisplayRole reads.
 */
#include "MenuRowsModel.h"

namespace tavro {

MenuRowsModel::MenuRowsModel(QObject* parent) : KeyedListModel(parent) { showRows(rows_, roles(), TitleRole); }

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

} // namespace tavro

/*
 * Binds each subfolder row to its two roles; the row's key doubles as the "path" the view reads.
 */
#include "SubfoldersModel.h"

namespace tavro {

SubfoldersModel::SubfoldersModel(QObject* parent) : KeyedListModel(parent) { showRows(rows_, roles(), NameRole); }

const ListRoles<SubfolderRow>& SubfoldersModel::roles()
{
    static const ListRoles<SubfolderRow> roles{
        {PathRole, "path", &SubfolderRow::key},
        {NameRole, "name", &SubfolderRow::name},
    };
    return roles;
}

} // namespace tavro

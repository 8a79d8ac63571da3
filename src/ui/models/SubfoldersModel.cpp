#include "SubfoldersModel.h"

namespace tavro {

const ListRoles<SubfolderRow>& SubfoldersModel::roles()
{
    static const ListRoles<SubfolderRow> roles{
        {PathRole, "path", &SubfolderRow::key},
        {NameRole, "name", &SubfolderRow::name},
    };
    return roles;
}

QVariant SubfoldersModel::data(const QModelIndex& index, int role) const
{
    return roleData(rows_, index, role, roles(), NameRole);
}

QHash<int, QByteArray> SubfoldersModel::roleNames() const { return roleNamesOf(roles()); }

} // namespace tavro

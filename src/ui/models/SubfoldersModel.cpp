#include "SubfoldersModel.h"

namespace tavro {

QVariant SubfoldersModel::data(const QModelIndex& index, int role) const
{
    const SubfolderRow* r = rowAt(rows_, index);
    if (!r)
        return {};
    switch (role) {
    case PathRole: return r->key;
    case Qt::DisplayRole:
    case NameRole: return r->name;
    default: return {};
    }
}

QHash<int, QByteArray> SubfoldersModel::roleNames() const { return {{PathRole, "path"}, {NameRole, "name"}}; }

} // namespace tavro

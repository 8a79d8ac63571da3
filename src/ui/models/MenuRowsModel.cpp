#include "MenuRowsModel.h"

namespace tavro {

QVariant MenuRowsModel::data(const QModelIndex& index, int role) const
{
    const MenuRow* r = rowAt(rows_, index);
    if (!r)
        return {};
    switch (role) {
    case KeyRole: return r->key;
    case Qt::DisplayRole:
    case TitleRole: return r->title;
    case SymbolRole: return r->symbol;
    case EnabledRole: return r->enabled;
    default: return {};
    }
}

QHash<int, QByteArray> MenuRowsModel::roleNames() const
{
    return {{KeyRole, "key"}, {TitleRole, "title"}, {SymbolRole, "symbol"}, {EnabledRole, "enabled"}};
}

} // namespace tavro

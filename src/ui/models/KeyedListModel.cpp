/*
 * Answers the view's queries through the table that showRows set, and acts as an empty model
 * without roles until then.
 */
#include "KeyedListModel.h"

namespace tavro {

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children in a flat list.
    return table_ && !parent.isValid() ? table_->size() : 0;
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    if (!table_ || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return table_->value(static_cast<std::size_t>(index.row()), role == Qt::DisplayRole ? displayRole_ : role);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const { return table_ ? table_->names() : QHash<int, QByteArray>{}; }

} // namespace tavro

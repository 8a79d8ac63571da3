/*
 * Serves rows held as maps, turning role numbers into map keys by their position in roles_.
 * setRows() hands the new maps to the base class, which updates in place or resets depending on
 * the key values.
 */
#include "RowsModel.h"

namespace tavro {

RowsModel::RowsModel(QByteArrayList roles, QByteArray keyRole, QObject* parent)
    : InPlaceListModel(parent), roles_(std::move(roles)), keyRole_(std::move(keyRole))
{
}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Inverse of the numbering in roleNames(): with roles id and name, Qt::UserRole + 2 gives 1,
    // so "name". Built-in roles such as Qt::DisplayRole come out negative and yield nothing.
    const int r = role - Qt::UserRole - 1;
    if (r < 0 || r >= roles_.size())
        return {};
    return rows_[static_cast<std::size_t>(index.row())].value(QString::fromLatin1(roles_[r]));
}

QHash<int, QByteArray> RowsModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_[i]);
    return names;
}

void RowsModel::setRows(const QVariantList& list)
{
    std::vector<QVariantMap> rows;
    rows.reserve(static_cast<std::size_t>(list.size()));
    // An entry that isn't a map becomes an empty row.
    for (const QVariant& v : list)
        rows.push_back(v.toMap());
    const QString key = QString::fromLatin1(keyRole_);
    replaceRows(rows_, std::move(rows), [&](const QVariantMap& a, const QVariantMap& b) {
        return a.value(key) == b.value(key);
    });
}

QVariantList RowsModel::rows() const
{
    QVariantList list;
    for (const auto& r : rows_)
        list << r;
    return list;
}

} // namespace tavro

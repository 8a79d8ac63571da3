#pragma once
// A list model whose rows are replaced in place while their keys stay the
// same, so the views' delegates (and a button held down in one) survive an
// update; only a change of keys rebuilds them.

#include <QAbstractListModel>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavro {

class InPlaceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

signals:
    void countChanged();

protected:
    template <class Row, class SameKey>
    void replaceRows(std::vector<Row>& rows, std::vector<Row> next, SameKey sameKey)
    {
        const bool sameKeys =
            next.size() == rows.size() && std::equal(next.begin(), next.end(), rows.begin(), sameKey);
        if (!sameKeys) {
            const bool countChanges = next.size() != rows.size();
            beginResetModel();
            rows = std::move(next);
            endResetModel();
            if (countChanges)
                emit countChanged();
            return;
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (next[i] == rows[i])
                continue;
            rows[i] = std::move(next[i]);
            emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
        }
    }
};

} // namespace tavro

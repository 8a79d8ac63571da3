#pragma once
// A list model whose rows are worked out afresh from the app model and then
// applied in place: rows whose key stays keep their delegate (and whatever
// the delegate holds: hover, focus, an open disclosure), changed rows get
// dataChanged, and only the run between the unchanged head and tail is
// removed and inserted. A Row is a value type with a QString `key` and ==;
// the model derived from this one keeps its rows and hands them in.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // The row of a valid index, else nullptr.
    template <class Row>
    const Row* rowAt(const std::vector<Row>& rows, const QModelIndex& index) const
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &rows[static_cast<std::size_t>(index.row())];
    }

    // Replaces rows by next; true when their number changed.
    template <class Row>
    bool applyRows(std::vector<Row>& rows, std::vector<Row> next)
    {
        const std::size_t oldSize = rows.size(), newSize = next.size();
        std::size_t head = 0;
        while (head < oldSize && head < newSize && rows[head].key == next[head].key)
            ++head;
        std::size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head
               && rows[oldSize - 1 - tail].key == next[newSize - 1 - tail].key)
            ++tail;

        // Rows kept at both ends: update in place.
        const auto update = [&](std::size_t oldAt, std::size_t newAt) {
            if (rows[oldAt] == next[newAt])
                return;
            rows[oldAt] = next[newAt];
            const QModelIndex i = index(static_cast<int>(oldAt));
            emit dataChanged(i, i);
        };
        for (std::size_t i = 0; i < head; ++i)
            update(i, i);
        for (std::size_t i = 0; i < tail; ++i)
            update(oldSize - 1 - i, newSize - 1 - i);

        // The middle run: out with the old, in with the new.
        const std::size_t oldEnd = oldSize - tail, newEnd = newSize - tail;
        if (oldEnd > head) {
            beginRemoveRows({}, static_cast<int>(head), static_cast<int>(oldEnd - 1));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(head),
                       rows.begin() + static_cast<std::ptrdiff_t>(oldEnd));
            endRemoveRows();
        }
        if (newEnd > head) {
            beginInsertRows({}, static_cast<int>(head), static_cast<int>(newEnd - 1));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(head),
                        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(head)),
                        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(newEnd)));
            endInsertRows();
        }
        return oldSize != newSize;
    }
};

} // namespace tavro

#pragma once
// A list model whose rows are worked out afresh from the app model and then
// applied in place: rows whose key stays keep their delegate (and whatever
// the delegate holds: hover, focus, an open disclosure), changed rows get
// dataChanged, and only the run between the unchanged head and tail is
// removed and inserted. Row is a value type with a QString `key` and ==.

#include <QAbstractListModel>

#include <algorithm>
#include <vector>

namespace tavro {

template <class Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const std::vector<Row>& rows() const { return rows_; }

protected:
    // The row of a valid index, else nullptr.
    const Row* rowAt(const QModelIndex& index) const
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &rows_[static_cast<std::size_t>(index.row())];
    }

    // Replaces the rows; true when their number changed.
    bool applyRows(std::vector<Row> next)
    {
        const std::size_t oldSize = rows_.size(), newSize = next.size();
        std::size_t head = 0;
        while (head < oldSize && head < newSize && rows_[head].key == next[head].key)
            ++head;
        std::size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head
               && rows_[oldSize - 1 - tail].key == next[newSize - 1 - tail].key)
            ++tail;

        // Rows kept at both ends: update in place.
        const auto update = [&](std::size_t oldAt, std::size_t newAt) {
            if (rows_[oldAt] == next[newAt])
                return;
            rows_[oldAt] = next[newAt];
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
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                        rows_.begin() + static_cast<std::ptrdiff_t>(oldEnd));
            endRemoveRows();
        }
        if (newEnd > head) {
            beginInsertRows({}, static_cast<int>(head), static_cast<int>(newEnd - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                         std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(head)),
                         std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(newEnd)));
            endInsertRows();
        }
        return oldSize != newSize;
    }

private:
    std::vector<Row> rows_;
};

} // namespace tavro

#pragma once
// A list model whose rows are worked out afresh from the app model and then
// applied in place: rows whose key stays keep their delegate (and whatever
// the delegate holds: hover, focus, an open disclosure), changed rows get
// dataChanged, rows whose key went are removed and rows with a new key are
// inserted where they belong. Only when kept rows change their order is the
// run between the unchanged head and tail removed and inserted anew. A Row
// is a value type with a QString `key` and ==; the model derived from this
// one keeps its rows and hands them in.

#include <QAbstractListModel>
#include <QHash>
#include <QString>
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
        // A transfer list gains a row at the top and drops one at the bottom
        // with each file: removing and inserting just those keeps the other
        // delegates, where the run between head and tail would be all of them.
        QHash<QString, std::size_t> at;
        at.reserve(static_cast<qsizetype>(next.size()));
        for (std::size_t i = 0; i < next.size(); ++i)
            at.insert(next[i].key, i);
        bool inOrder = at.size() == static_cast<qsizetype>(next.size());
        std::size_t last = 0;
        bool anyKept = false;
        for (std::size_t i = 0; inOrder && i < rows.size(); ++i) {
            const auto it = at.constFind(rows[i].key);
            if (it == at.constEnd())
                continue;
            inOrder = !anyKept || *it > last;
            last = *it;
            anyKept = true;
        }
        if (!inOrder)
            return applyRun(rows, std::move(next));

        const std::size_t oldSize = rows.size();
        // Out with the rows whose keys went, a run at a time from the back.
        for (std::size_t end = rows.size(); end > 0;) {
            if (at.contains(rows[end - 1].key)) {
                --end;
                continue;
            }
            std::size_t begin = end - 1;
            while (begin > 0 && !at.contains(rows[begin - 1].key))
                --begin;
            beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end - 1));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                       rows.begin() + static_cast<std::ptrdiff_t>(end));
            endRemoveRows();
            end = begin;
        }
        // The rows left are next's kept rows in next's order: in with the new
        // ones between them, a run at a time; kept rows updated in place.
        for (std::size_t i = 0; i < next.size();) {
            if (i < rows.size() && rows[i].key == next[i].key) {
                if (!(rows[i] == next[i])) {
                    rows[i] = std::move(next[i]);
                    const QModelIndex changed = index(static_cast<int>(i));
                    emit dataChanged(changed, changed);
                }
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < next.size() && !(i < rows.size() && next[end].key == rows[i].key))
                ++end;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(end - 1));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i),
                        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(i)),
                        std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(end)));
            endInsertRows();
            i = end;
        }
        return oldSize != rows.size();
    }

private:
    // Kept rows at both ends updated in place, the run between them anew.
    template <class Row>
    bool applyRun(std::vector<Row>& rows, std::vector<Row> next)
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

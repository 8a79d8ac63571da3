#pragma once
// The base of every list model the views show. A derived model keeps its
// rows as a vector of a plain Row struct (a value type with a QString `key`
// and ==), numbers its roles in an enum and names and reads each in one table
// (ListRole: rowCount(), data() and roleNames() come from it, once the model
// names its rows and table by showRows), and hands each new set of
// rows to applyRows, which applies them in place: rows whose key stays
// keep their delegate (and whatever the delegate holds: hover, focus, an open
// disclosure, a Sync Now caption), changed rows get dataChanged, and only the
// run between the unchanged head and tail is removed and inserted. A list of
// fixed keys is so updated in place only.
//
// Derive as `public tavro::KeyedListModel`, namespace and all: the QML type
// registrar knows the base (and its `count`) only by that name.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

// One role of a Row: its number, the name a view reads it by, and its value
// (a data member of the row, or a function of it).
template <class Row> struct ListRole {
    int role;
    QByteArray name;
    std::function<QVariant(const Row&)> value;
};
template <class Row> using ListRoles = std::vector<ListRole<Row>>;

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

    // Of the rows and table showRows named; a model that names none has no rows.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

protected:
    // The model shows rows (a member of it, so they live as long as the
    // model) by the table roles; Qt::DisplayRole reads as displayRole.
    template <class Row> void showRows(const std::vector<Row>& rows, const ListRoles<Row>& roles, int displayRole)
    {
        table_ = std::make_unique<TableOf<Row>>(rows, roles);
        displayRole_ = displayRole;
    }

    // Replaces rows by next; true (and countChanged) when their number changed.
    template <class Row> bool applyRows(std::vector<Row>& rows, std::vector<Row> next)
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
        if (oldSize == newSize)
            return false;
        emit countChanged();
        return true;
    }

private:
    // The rows and their table, seen without the row's type.
    struct Table {
        virtual ~Table() = default;
        virtual int size() const = 0;
        virtual QVariant value(std::size_t row, int role) const = 0;
        virtual QHash<int, QByteArray> names() const = 0;
    };
    template <class Row> struct TableOf final : Table {
        TableOf(const std::vector<Row>& rows, const ListRoles<Row>& roles) : rows(rows), roles(roles) {}
        int size() const override { return static_cast<int>(rows.size()); }
        QVariant value(std::size_t row, int role) const override
        {
            for (const auto& r : roles)
                if (r.role == role)
                    return r.value(rows[row]);
            return {};
        }
        QHash<int, QByteArray> names() const override
        {
            QHash<int, QByteArray> names;
            for (const auto& r : roles)
                names.insert(r.role, r.name);
            return names;
        }
        const std::vector<Row>& rows;
        const ListRoles<Row>& roles;
    };
    std::unique_ptr<Table> table_;
    int displayRole_ = Qt::DisplayRole;
};

} // namespace tavro

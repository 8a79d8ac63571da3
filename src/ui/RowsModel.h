#pragma once
// A list model of rows that are maps of role name to value, each with a key
// that names it; setRows updates them in place while the keys stay the same.

#include "InPlaceListModel.h"

#include <QByteArrayList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class RowsModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the bridge")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    // roles: the map keys the views read; keyRole among them.
    RowsModel(QByteArrayList roles, QByteArray keyRole, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QVariantList& rows);
    QVariantList rows() const;

private:
    QByteArrayList roles_;
    QByteArray keyRole_;
    std::vector<QVariantMap> rows_;
};

} // namespace tavro

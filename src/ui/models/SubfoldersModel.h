#pragma once
// The folders inside the folder chooser's current folder, as FolderBrowser
// lists them: each a place to go into, known by its path.

#include "KeyedListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tavro {

struct SubfolderRow {
    QString key; // the folder's absolute path
    QString name;
    bool operator==(const SubfolderRow&) const = default;
};

class SubfoldersModel : public tavro::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The folder browser's subfolders")
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
    };

    explicit SubfoldersModel(QObject* parent = nullptr);

    const std::vector<SubfolderRow>& rows() const { return rows_; }
    void setRows(std::vector<SubfolderRow> rows) { applyRows(rows_, std::move(rows)); }

private:
    static const ListRoles<SubfolderRow>& roles();
    std::vector<SubfolderRow> rows_;
};

} // namespace tavro

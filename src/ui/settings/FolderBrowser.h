#pragma once
// What the app's own folder chooser shows: the folder the user is in, and the
// folders inside it to go into. The choice is always the folder the user is
// in, never a row, and an empty folder is one like any other, so a new folder
// can be chosen.

#include "ui/models/SubfoldersModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavro {

class FolderBrowser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QString folderName READ folderName NOTIFY folderChanged)
    Q_PROPERTY(QString folderDisplay READ folderDisplay NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(tavro::SubfoldersModel* subfolders READ subfolders CONSTANT)
public:
    explicit FolderBrowser(QObject* parent = nullptr);
    ~FolderBrowser() override;

    QString folder() const { return folder_; }
    // Its last name ("/" for the root).
    QString folderName() const;
    // Inside the home folder from "~".
    QString folderDisplay() const;
    bool canGoUp() const;
    // Every folder inside, not hidden ones, by name.
    SubfoldersModel* subfolders() const { return subfolders_.get(); }
    // The choice: the folder the user is in.
    Q_INVOKABLE QUrl chosenUrl() const;

    // Shows folder, or its nearest existing parent, else the home folder.
    Q_INVOKABLE void open(const QUrl& folder);
    Q_INVOKABLE void enter(const QString& path);
    Q_INVOKABLE void goUp();

signals:
    void folderChanged();

private:
    void show(const QString& path);

    QString folder_;
    std::unique_ptr<SubfoldersModel> subfolders_;
};

} // namespace tavro

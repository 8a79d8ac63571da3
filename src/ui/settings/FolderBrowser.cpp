/*
 * Moves through the local file system one folder at a time. open, enter and goUp each settle on a
 * directory and pass its path to show, which lists the subfolders, swaps the rows and announces
 * the move. The name, display text and chosen URL are worked out from the current path on demand.
 */
#include "FolderBrowser.h"

#include "ImportSettingsPresenter.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tavro {

FolderBrowser::FolderBrowser(QObject* parent) : QObject(parent), subfolders_(std::make_unique<SubfoldersModel>()) {}

FolderBrowser::~FolderBrowser() = default;

QString FolderBrowser::folderName() const
{
    const QString name = QFileInfo(folder_).fileName();
    return name.isEmpty() ? folder_ : name;
}

QString FolderBrowser::folderDisplay() const { return abbreviatingWithTilde(folder_, QDir::homePath()); }

bool FolderBrowser::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

QUrl FolderBrowser::chosenUrl() const { return QUrl::fromLocalFile(folder_); }

void FolderBrowser::open(const QUrl& folder)
{
    // A URL that is not local leaves path empty, which is not absolute, so the home folder takes
    // its place.
    QString path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    if (!QDir::isAbsolutePath(path))
        path = QDir::homePath();
    // With only /home/a present, /home/a/b/c climbs to /home/a/b and then to /home/a.
    while (!QFileInfo(path).isDir() && !QDir(path).isRoot())
        path = QFileInfo(path).path();
    show(QFileInfo(path).isDir() ? path : QDir::homePath());
}

void FolderBrowser::enter(const QString& path)
{
    if (QFileInfo(path).isDir())
        show(QFileInfo(path).absoluteFilePath());
}

void FolderBrowser::goUp()
{
    QDir dir(folder_);
    // An empty folder_ would make QDir mean the working directory; canGoUp rules that out.
    if (canGoUp() && dir.cdUp())
        show(dir.absolutePath());
}

void FolderBrowser::show(const QString& path)
{
    // Symbolic links to folders count as folders; unreadable ones list nothing.
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::vector<QFileInfo> folders(entries.begin(), entries.end());
    QCollator byName;
    // Digits compare as numbers: "Trip 2" comes before "Trip 10".
    byName.setNumericMode(true);
    byName.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(folders.begin(), folders.end(),
              [&](const QFileInfo& a, const QFileInfo& b) { return byName.compare(a.fileName(), b.fileName()) < 0; });
    std::vector<SubfolderRow> rows;
    for (const QFileInfo& f : folders)
        rows.push_back({f.absoluteFilePath(), f.fileName()});
    // Compared before folder_ is overwritten. Showing the same folder again refreshes the rows
    // without a signal.
    const bool moved = path != folder_;
    folder_ = path;
    subfolders_->setRows(std::move(rows));
    if (moved)
        emit folderChanged();
}

} // namespace tavro

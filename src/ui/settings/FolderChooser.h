#pragma once
// "Choose…": the desktop's own folder chooser where it has one (the portal),
// else ours (FolderChooserDialog over a FolderBrowser), which the view shows
// when told. A cancelled choice changes nothing and says nothing.

#include "platform/PortalFolderChooser.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tavro {

class FolderChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FolderChooser(QObject* parent = nullptr);
    // Tests: the portal of another bus.
    FolderChooser(PortalFolderChooser::Options portal, QObject* parent = nullptr);
    ~FolderChooser() override;

    // Opens a chooser at start, over window (may be null).
    Q_INVOKABLE void open(const QString& title, const QUrl& start, QWindow* window);

signals:
    void chosen(const QUrl& folder);
    // No chooser of the desktop's: the view opens its own at start.
    void ownChooserNeeded(const QUrl& start);

private:
    // The portal's handle of the window, where the platform has one.
    static QString portalHandle(QWindow* window);

    std::unique_ptr<PortalFolderChooser> portal_;
    QUrl start_;
    // Learnt once: a desktop without the portal's chooser does not grow one.
    bool portalMissing_ = false;
};

} // namespace tavro

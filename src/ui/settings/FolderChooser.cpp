#include "FolderChooser.h"

#include <QGuiApplication>
#include <QWindow>

namespace tavro {

FolderChooser::FolderChooser(QObject* parent) : FolderChooser(PortalFolderChooser::Options{}, parent) {}

FolderChooser::FolderChooser(PortalFolderChooser::Options portal, QObject* parent)
    : QObject(parent), portal_(std::make_unique<PortalFolderChooser>(std::move(portal)))
{
    connect(portal_.get(), &PortalFolderChooser::chosen, this,
            [this](const QString& folder) { emit chosen(QUrl::fromLocalFile(folder)); });
    connect(portal_.get(), &PortalFolderChooser::unavailable, this, [this] {
        portalMissing_ = true;
        emit ownChooserNeeded(start_);
    });
}

FolderChooser::~FolderChooser() = default;

void FolderChooser::open(const QString& title, const QUrl& start, QWindow* window)
{
    if (portal_->isOpen())
        return; // the desktop's dialog is up already
    start_ = start;
    if (portalMissing_) {
        emit ownChooserNeeded(start);
        return;
    }
    portal_->choose(title, start.toLocalFile(), portalHandle(window));
}

QString FolderChooser::portalHandle(QWindow* window)
{
    // Wayland wants an exported surface handle, which Qt 6.4 does not give:
    // there the dialog opens without a parent.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
}

} // namespace tavro

#pragma once
// The desktop's own folder chooser, through xdg-desktop-portal's FileChooser
// (org.freedesktop.portal.FileChooser.OpenFile with "directory"): GNOME, KDE
// and most desktops answer it with their own dialog. Asynchronous: choose()
// returns at once, and exactly one of the signals follows on the event loop.
// Main thread only.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>

namespace tavro {

class PortalFolderChooser : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The name of a QDBusConnection already made; empty: the session bus.
        QString busName;
        // How long the portal may take to take the request (it may have to be
        // started first); the dialog itself may stay open as long as the user likes.
        std::chrono::milliseconds requestTimeout{5000};
    };

    explicit PortalFolderChooser(QObject* parent = nullptr);
    PortalFolderChooser(Options options, QObject* parent = nullptr);
    ~PortalFolderChooser() override;

    // parentWindow: the portal's handle of the window it is for ("x11:1a00007"),
    // or empty. One request at a time: a second while one is open is refused
    // (cancelled).
    void choose(const QString& title, const QString& startFolder, const QString& parentWindow);
    bool isOpen() const { return !requestPath_.isEmpty(); }

signals:
    void chosen(const QString& folder);
    void cancelled();
    // No portal chooser here (no portal, no FileChooser in it, or no answer
    // in time): the caller shows one of its own.
    void unavailable();

private slots:
    void responded(uint response, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stopListening();

    Options options_;
    QString requestPath_;
    bool listening_ = false;
};

} // namespace tavro

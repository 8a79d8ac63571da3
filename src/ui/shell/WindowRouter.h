#pragma once
// The app's windows by id: "onboarding", "main" and "settings". A window is
// made when it opens and let go when it closes, so each opening starts with
// the window's own initial state; opening one that is open raises and
// activates it.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QUrl>

#include <vector>

class QQmlEngine;

namespace tavro {

class AppModelBridge;

class WindowRouter : public QObject {
    Q_OBJECT
public:
    struct Scene {
        QString id;
        QString title;
        QSize size;
        // The smallest size at which every page of the window shows whole
        // (a page may scroll vertically, never sideways).
        QSize minimumSize;
        QUrl content; // the window's root view, handed the bridge as "bridge"
    };
    static std::vector<Scene> scenes();

    WindowRouter(QQmlEngine& engine, AppModelBridge& bridge, QObject* parent = nullptr);
    // Open windows go with the router, before the engine that made them.
    ~WindowRouter() override;

    // Creates the window or brings the open one forward; nullptr for an unknown id.
    QQuickWindow* open(const QString& id);
    // Closes the window if it is open.
    void dismiss(const QString& id);
    // The open window; nullptr once it has closed.
    QQuickWindow* window(const QString& id) const;
    bool isOpen(const QString& id) const;

private:
    QQuickWindow* create(const QString& id);

    QQmlEngine& engine_;
    AppModelBridge& bridge_;
    QHash<QString, QPointer<QQuickWindow>> windows_;
};

} // namespace tavro

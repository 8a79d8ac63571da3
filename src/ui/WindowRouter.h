#pragma once
// The app's windows by id: "onboarding", "main" and "settings". Each is made
// on first use and afterwards shown again, raised and activated.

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
        QUrl content; // the window's root view, handed the bridge as "bridge"
    };
    static std::vector<Scene> scenes();

    WindowRouter(QQmlEngine& engine, AppModelBridge& bridge, QObject* parent = nullptr);

    // Creates or shows the window, raises and activates it; nullptr for an unknown id.
    QQuickWindow* open(const QString& id);
    // Closes the window if it is open.
    void dismiss(const QString& id);
    QQuickWindow* window(const QString& id) const;
    bool isOpen(const QString& id) const;

private:
    QQmlEngine& engine_;
    AppModelBridge& bridge_;
    QHash<QString, QPointer<QQuickWindow>> windows_;
};

} // namespace tavro

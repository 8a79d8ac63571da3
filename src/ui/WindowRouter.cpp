/*
 * Makes the app's windows from QML on first request and keeps them by id. open looks in windows_
 * first and turns to the scene table only on a miss, while dismiss, window and isOpen merely look
 * up and so create nothing.
 */
#include "WindowRouter.h"

#include "state/Log.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace tavro {

// The table is built on each call, so the titles use the translator installed at that moment.
std::vector<WindowRouter::Scene> WindowRouter::scenes()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("TavroApp", text); };
    return {
        {"onboarding", tr("Welcome to Tavro"), QSize(560, 520), QUrl("qrc:/qml/OnboardingView.qml")},
        {"main", tr("Tavro"), QSize(820, 560), QUrl("qrc:/qml/MainWindow.qml")},
        {"settings", tr("Settings"), QSize(520, 420), QUrl("qrc:/qml/SettingsView.qml")},
    };
}

WindowRouter::WindowRouter(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

QQuickWindow* WindowRouter::open(const QString& id)
{
    QQuickWindow* w = window(id);
    if (!w) {
        const auto all = scenes();
        auto scene = std::find_if(all.begin(), all.end(), [&](const Scene& s) { return s.id == id; });
        if (scene == all.end())
            return nullptr;
        QQmlComponent component(&engine_, QUrl("qrc:/qml/SceneWindow.qml"));
        QObject* object = component.createWithInitialProperties({{"title", scene->title},
                                                                {"width", scene->size.width()},
                                                                {"height", scene->size.height()},
                                                                {"contentSource", scene->content}});
        // The cast gives null both when creation failed and when the root object is no window. In
        // the second case the object must be deleted here; in the first, deleting null does
        // nothing.
        w = qobject_cast<QQuickWindow*>(object);
        if (!w) {
            logError("Couldn't make the window " + id.toStdString() + ": " + component.errorString().toStdString());
            delete object;
            return nullptr;
        }
        w->setObjectName(id);
        windows_.insert(id, w);
    }
    w->show();
    w->raise();
    w->requestActivate();
    return w;
}

void WindowRouter::dismiss(const QString& id)
{
    if (QQuickWindow* w = window(id))
        w->close();
}

// The hash holds QPointers, so a window destroyed in the meantime reads as null, just like an id
// that was never opened, and open then builds it anew.
QQuickWindow* WindowRouter::window(const QString& id) const { return windows_.value(id); }

bool WindowRouter::isOpen(const QString& id) const
{
    QQuickWindow* w = window(id);
    return w && w->isVisible();
}

} // namespace tavro

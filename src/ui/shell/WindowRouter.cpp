#include "WindowRouter.h"

#include "state/Log.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <utility>

namespace tavro {

std::vector<WindowRouter::Scene> WindowRouter::scenes()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("TavroApp", text); };
    // The main window: the sidebar's 220 points beside the Overview's three
    // tiles with their margins; high enough for the pairing sheet.
    return {
        {"onboarding", tr("Welcome to Tavro"), QSize(560, 520), QSize(560, 520), viewUrl("OnboardingView")},
        {"main", tr("Tavro"), QSize(820, 560), QSize(760, 500), viewUrl("MainWindow")},
        {"settings", tr("Settings"), QSize(520, 420), QSize(520, 420), viewUrl("SettingsView")},
    };
}

WindowRouter::WindowRouter(QQmlEngine& engine, AppModelBridge& bridge, QObject* parent)
    : QObject(parent), engine_(engine), bridge_(bridge)
{
}

WindowRouter::~WindowRouter()
{
    // A window says it is hidden while it is destroyed, when it is no
    // QQuickWindow any more: its handler here must not look at it then.
    const auto windows = std::exchange(windows_, {});
    for (const QPointer<QQuickWindow>& w : windows) {
        if (!w)
            continue;
        disconnect(w, nullptr, this, nullptr);
        delete w.data();
    }
}

QQuickWindow* WindowRouter::open(const QString& id)
{
    QQuickWindow* w = window(id);
    if (!w && !(w = create(id)))
        return nullptr;
    w->show();
    w->raise();
    w->requestActivate();
    return w;
}

QQuickWindow* WindowRouter::create(const QString& id)
{
    const auto all = scenes();
    auto scene = std::find_if(all.begin(), all.end(), [&](const Scene& s) { return s.id == id; });
    if (scene == all.end())
        return nullptr;
    QQmlComponent component(&engine_, viewUrl(QStringLiteral("SceneWindow")));
    QObject* object = component.createWithInitialProperties({{"title", scene->title},
                                                             {"width", scene->size.width()},
                                                             {"height", scene->size.height()},
                                                             {"minimumWidth", scene->minimumSize.width()},
                                                             {"minimumHeight", scene->minimumSize.height()},
                                                             {"contentSource", scene->content},
                                                             {"bridge", QVariant::fromValue(&bridge_)}});
    auto* w = qobject_cast<QQuickWindow*>(object);
    if (!w) {
        logError("Couldn't make the window " + id.toStdString() + ": " + component.errorString().toStdString());
        delete object;
        return nullptr;
    }
    w->setObjectName(id);
    windows_.insert(id, w);
    // A closed window goes, with its selection, sheets and typed text; the next
    // opening makes it anew.
    connect(w, &QWindow::visibleChanged, this, [this, id, w](bool visible) {
        if (visible || windows_.value(id) != w)
            return;
        windows_.remove(id);
        w->deleteLater();
    });
    return w;
}

void WindowRouter::dismiss(const QString& id)
{
    if (QQuickWindow* w = window(id))
        w->close();
}

QQuickWindow* WindowRouter::window(const QString& id) const { return windows_.value(id); }

bool WindowRouter::isOpen(const QString& id) const
{
    QQuickWindow* w = window(id);
    return w && w->isVisible();
}

} // namespace tavro

/*
 * Loads a QML view into a temporary window, lets its layout settle and returns the window's
 * picture. The view is created first, then given the window's content item as parent, sized over
 * several passes of the event loop and grabbed. The window's colour is read through a small QML
 * object made in the same engine, so it follows that engine's theme. View and window both end with
 * the call, so the callbacks must not keep the item.
 */
#include "ViewRenderer.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tavro {
namespace {

// Theme's window colour in the engine's scheme.
QColor windowColor(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tavro\nQtObject { readonly property color window: Theme.window }",
                      QUrl(QStringLiteral("qrc:/windowColor.qml")));
    std::unique_ptr<QObject> object(component.create());
    // The fixed light grey stands in when the QML object can't be created.
    return object ? object->property("window").value<QColor>() : QColor("#f4f4f6");
}

} // namespace

QImage renderView(QQmlEngine& engine, const QUrl& source, int width, const QVariantMap& properties, int margin,
                  QString* error, const std::function<void(QQuickItem&)>& shown, int height,
                  const std::function<void(QQuickItem&)>& inspect)
{
    QQmlComponent component(&engine, source);
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    // Null when creation failed and also when the root object is not a visual item.
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
        if (error)
            *error = component.errorString();
        return {};
    }
    QQuickWindow window;
    window.setColor(windowColor(engine));
    item->setParentItem(window.contentItem());
    item->setPosition(QPointF(margin, margin));
    // Worked out anew on each call, because implicit sizes change as the layout settles. Width 400
    // with margin 20 gives an item of 360; width 0 with an implicit width of 300 gives a window of
    // 340.
    const auto itemWidth = [&] { return width > 0 ? width - 2 * margin : static_cast<int>(item->implicitWidth()); };
    const auto itemHeight = [&] { return height > 0 ? height - 2 * margin : static_cast<int>(item->implicitHeight()); };
    item->setWidth(itemWidth());
    window.resize(itemWidth() + 2 * margin, 1);
    window.show();
    // Layouts settle over a few passes of the event loop.
    for (int i = 0; i < 5; ++i) {
        // Runs after one full pass, so the view has its first size, and leaves four passes for
        // what it opens to settle.
        if (i == 1 && shown)
            shown(*item);
        QCoreApplication::processEvents();
        item->setWidth(itemWidth());
        item->setHeight(itemHeight());
        window.resize(itemWidth() + 2 * margin, itemHeight() + 2 * margin);
    }
    QImage image = window.grabWindow();
    if (inspect)
        inspect(*item);
    // The window is destroyed before object, which owns the item, so the item leaves the window
    // first.
    item->setParentItem(nullptr);
    return image;
}

} // namespace tavro

/*
 * Keeps the dark flag and reads the font size from the application on each call, telling QML of
 * changes through signals.
 */
#include "Appearance.h"

#include "QmlSetup.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>

namespace tavro {

Appearance& Appearance::of(QQmlEngine& engine)
{
    registerQmlTypes();
    // The lookup needs the types registered first. The id is the same for every engine, so it is
    // found once.
    static const int type = qmlTypeId("Tavro", 1, 0, "Appearance");
    return *engine.singletonInstance<Appearance*>(type);
}

Appearance::Appearance(QObject* parent) : QObject(parent)
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

qreal Appearance::fontSize() const
{
    const qreal size = QGuiApplication::font().pointSizeF();
    // Qt gives -1 points for a font sized in pixels; 10 stands in then.
    return size > 0 ? size : 10;
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of every object in the application, so the watched object is
    // checked too.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange)
        emit fontSizeChanged();
    return QObject::eventFilter(watched, event);
}

void Appearance::setDark(bool dark)
{
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
}

} // namespace tavro

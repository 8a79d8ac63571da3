/*
 * Finds an engine's singleton by its QML type id, so registerQmlTypes() runs first, and signals
 * only real changes of scheme.
 */
#include "Appearance.h"

#include "QmlSetup.h"

#include <QQmlEngine>

namespace tavro {

Appearance& Appearance::of(QQmlEngine& engine)
{
    registerQmlTypes();
    static const int type = qmlTypeId("Tavro", 1, 0, "Appearance");
    return *engine.singletonInstance<Appearance*>(type);
}

void Appearance::setDark(bool dark)
{
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
}

} // namespace tavro

#pragma once
// Everything a QML engine needs before it loads a view of the app. The views
// form the QML module "Tavro" (src/ui/CMakeLists.txt); each window's root view
// takes the bridge to the model as its required property "bridge".

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace tavro {

// The module's types and the controls style; once per process, before any engine.
void registerQmlTypes();
// The module's import path and the image providers.
void prepareEngine(QQmlEngine& engine);
// The address of a view of the module by its type name: "MenuBarView".
QUrl viewUrl(const QString& name);

} // namespace tavro

#pragma once
// Everything a QML engine needs before it loads a view of the app.

class QQmlEngine;

namespace tavro {

class AppModelBridge;

// The Tavro 1.0 types and the controls style; once per process, before any engine.
void registerQmlTypes();
// Image providers and the "app" context property.
void prepareEngine(QQmlEngine& engine, AppModelBridge& bridge);

} // namespace tavro

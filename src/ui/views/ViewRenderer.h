#pragma once
// Draws one QML view into an image without showing it: for screenshots and
// for tests that look at what a user would see.

#include <QColor>
#include <QImage>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QQmlEngine;
class QQuickItem;

namespace tavro {

// The view at the given width (0: its own width; its height from its content), on Theme's window
// colour, with margin points of room around it. A null image when the
// view does not load. shown, when given, gets the view once it is laid out in
// its window, before the picture: to open a row or a sheet as a user would.
// height, when above 0, is the window's height (as a window of that size
// shows the view) instead of the content's; inspect gets the view as it was
// drawn for the picture, in its window.
QImage renderView(QQmlEngine& engine, const QUrl& source, int width, const QVariantMap& properties = {}, int margin = 0,
                  QString* error = nullptr, const std::function<void(QQuickItem&)>& shown = {}, int height = 0,
                  const std::function<void(QQuickItem&)>& inspect = {});

} // namespace tavro

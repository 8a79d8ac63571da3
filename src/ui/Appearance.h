#pragma once
// The desktop's look as the views follow it: whether the dark scheme is on.
// One per QML engine (the engine makes it as the singleton "Appearance");
// the app sets it from the desktop's preference, the screenshots and tests
// by hand. Theme picks its colours from it.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace tavro {

class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
public:
    using QObject::QObject;

    // The engine's own instance.
    static Appearance& of(QQmlEngine& engine);

    bool dark() const { return dark_; }
    void setDark(bool dark);

signals:
    void darkChanged();

private:
    bool dark_ = false;
};

} // namespace tavro

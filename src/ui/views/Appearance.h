#pragma once
// The desktop's look as the views follow it: whether the dark scheme is on,
// and the size of the desktop's font. One per QML engine (the engine makes it as the singleton "Appearance");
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
    // The application font's size in points; follows changes of that font.
    Q_PROPERTY(qreal fontSize READ fontSize NOTIFY fontSizeChanged)
public:
    explicit Appearance(QObject* parent = nullptr);

    // The engine's own instance.
    static Appearance& of(QQmlEngine& engine);

    bool dark() const { return dark_; }
    void setDark(bool dark);
    qreal fontSize() const;

signals:
    void darkChanged();
    void fontSizeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dark_ = false;
};

} // namespace tavro

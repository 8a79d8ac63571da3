#pragma once
// Keeps the children of an item (a list's delegates) in the order they are
// shown, top to bottom, then leading to trailing. A screen reader reads an
// item's children in their order, and a list view adds the delegate of a new
// row after the others wherever the row stands: a phone paired later would be
// read after "Add Phone…", a new day's title after the rows below it.
//
//   ListView { id: list; ReadingOrder { target: list.contentItem } }
//
// Only the order of siblings changes; what is drawn stays as it is, since
// delegates do not overlap and items of another z keep their place.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class ReadingOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
public:
    explicit ReadingOrder(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

    // Puts the target's children in their shown order now.
    Q_INVOKABLE void sort();

signals:
    void targetChanged();

private:
    void watchChildren();
    // Once per turn of the event loop, however many children moved.
    void schedule();

    QPointer<QQuickItem> target_;
    QMetaObject::Connection childrenConnection_;
    bool scheduled_ = false;
};

} // namespace tavro

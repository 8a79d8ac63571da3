/*
 * Watches the positions of an item's children and restacks them when their order no longer
 * matches. Changes to the child list or to a child's x or y lead to schedule, which folds them
 * into one sort on a later turn of the event loop. Calling sort directly skips that wait.
 */
#include "ReadingOrder.h"

#include <QTimer>

#include <algorithm>

namespace tavro {

ReadingOrder::ReadingOrder(QObject* parent) : QObject(parent) {}

void ReadingOrder::setTarget(QQuickItem* target)
{
    if (target_ == target)
        return;
    if (target_) {
        disconnect(childrenConnection_);
        for (QQuickItem* child : target_->childItems())
            disconnect(child, nullptr, this, nullptr);
    }
    target_ = target;
    if (target_) {
        childrenConnection_ = connect(target_, &QQuickItem::childrenChanged, this, [this] {
            watchChildren();
            schedule();
        });
        watchChildren();
        schedule();
    }
    emit targetChanged();
}

void ReadingOrder::watchChildren()
{
    for (QQuickItem* child : target_->childItems()) {
        // Connected once each: a unique connection fails quietly the second time.
        connect(child, &QQuickItem::yChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
        connect(child, &QQuickItem::xChanged, this, &ReadingOrder::schedule, Qt::UniqueConnection);
    }
}

void ReadingOrder::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    // With this object as context, the call is dropped if the object dies first. The flag is
    // cleared before sorting so that a move made meanwhile can schedule another sort.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        sort();
    });
}

void ReadingOrder::sort()
{
    if (!target_)
        return;
    const QList<QQuickItem*> children = target_->childItems();
    // Qt 6.4 compares two empty lists with a null pointer (memcmp): none or
    // one child is in order anyway.
    if (children.size() < 2)
        return;
    QList<QQuickItem*> shown = children;
    // Children at the same position keep their present order, so ties cause no restacking.
    std::stable_sort(shown.begin(), shown.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x(); });
    if (shown == children)
        return;
    // Each child goes right behind its predecessor: children at y 40, 0, 20 end as 0, 20, 40.
    for (qsizetype i = 1; i < shown.size(); ++i)
        shown[i]->stackAfter(shown[i - 1]);
}

} // namespace tavro

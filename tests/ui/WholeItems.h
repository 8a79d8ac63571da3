#pragma once
// Whether a shown window shows its items whole, from their geometry:
//
//   EXPECT_EQ(cutOffItems(window), QStringList());
//
// fails with one line per shown text or control that is cut off: one that
// reaches past the side of the window or of a clipping item above it, one
// outside a scrolling view that reaches past its top or bottom, a text drawn
// wider than its box, and a text shortened with "…" without a tooltip that
// shows the whole of it (a name may be longer than any window). Inside a scrolling view
// an item may lie above or below the part in sight (it scrolls into view),
// never beside it.
//
//   EXPECT_EQ(hiddenScrolling(window), QStringList());
//
// fails for each shown scrolling view whose content is taller than the view
// while its scroll bar is not in sight: content below the edge then hides
// unannounced.

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>

#include <limits>

namespace tavro::test {

namespace detail {

inline bool isTextItem(QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

inline bool isControlItem(QQuickItem* item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox");
}

inline QString name(QQuickItem* item)
{
    QString what = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        what += " \"" + item->objectName() + "\"";
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        what += " showing \"" + text.left(60) + "\"";
    return what;
}

// Where a text is drawn across: its box, or wider when its text does not fit
// and it neither wraps nor elides.
inline QRectF drawnRect(QQuickItem* item)
{
    QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!item->inherits("QQuickText"))
        return r;
    const qreal content = item->property("contentWidth").toReal();
    const qreal padding = item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
    const qreal overflow = content + padding - item->width();
    if (overflow <= 0.5)
        return r;
    switch (item->property("effectiveHorizontalAlignment").toInt()) {
    case Qt::AlignRight: r.setLeft(r.left() - overflow); break;
    case Qt::AlignHCenter: r.adjust(-overflow / 2, 0, overflow / 2, 0); break;
    default: r.setRight(r.right() + overflow); break;
    }
    return r;
}

// A tooltip of the item that shows its whole text.
inline bool tellsWholeText(QQuickItem* item)
{
    const QString text = item->property("text").toString();
    for (QObject* child : item->findChildren<QObject*>())
        if (child->inherits("QQuickToolTip") && child->property("text").toString() == text)
            return true;
    return false;
}

inline void walkWhole(QQuickItem* item, QRectF clip, QStringList& problems)
{
    if (!item->isVisible() || item->opacity() <= 0.01 || item->width() <= 0 || item->height() <= 0)
        return;
    const bool text = isTextItem(item) && !item->property("text").toString().isEmpty();
    if (text || isControlItem(item)) {
        const QRectF r = text ? drawnRect(item) : item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal slack = 0.5;
        if (r.left() < clip.left() - slack || r.right() > clip.right() + slack)
            problems << name(item) + ": cut off at the side";
        else if (r.top() < clip.top() - slack || r.bottom() > clip.bottom() + slack)
            problems << name(item) + ": cut off at the top or bottom";
        if (text && item->property("truncated").toBool() && !tellsWholeText(item))
            problems << name(item) + ": shortened";
    }
    if (item->clip())
        clip &= item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // What a scrolling view holds may scroll into sight; its sides stay.
    if (item->inherits("QQuickFlickable")) {
        clip.setTop(-std::numeric_limits<qreal>::max() / 4);
        clip.setBottom(std::numeric_limits<qreal>::max() / 4);
    }
    for (QQuickItem* child : item->childItems())
        walkWhole(child, clip, problems);
}

inline void walkScrolling(QQuickItem* item, QStringList& problems)
{
    if (!item->isVisible())
        return;
    if (item->inherits("QQuickFlickable") && item->height() > 0) {
        const qreal content = item->property("contentHeight").toReal();
        if (content > item->height() + 1) {
            // The vertical scroll bar shows while its handle is drawn.
            bool shown = false;
            for (QQuickItem* sibling : item->parentItem() ? item->parentItem()->childItems() : QList<QQuickItem*>())
                for (QQuickItem* bar : QList<QQuickItem*>{sibling} + sibling->childItems())
                    if (bar->inherits("QQuickScrollBar") && bar->isVisible()
                        && bar->property("orientation").toInt() == Qt::Vertical) {
                        auto* handle = bar->property("contentItem").value<QQuickItem*>();
                        shown = shown || (handle && handle->isVisible() && handle->opacity() > 0.3);
                    }
            for (QQuickItem* bar : item->childItems())
                if (bar->inherits("QQuickScrollBar") && bar->isVisible()) {
                    auto* handle = bar->property("contentItem").value<QQuickItem*>();
                    shown = shown || (handle && handle->isVisible() && handle->opacity() > 0.3);
                }
            if (!shown)
                problems << name(item) + ": taller than its view, with no scroll bar in sight";
        }
    }
    for (QQuickItem* child : item->childItems())
        walkScrolling(child, problems);
}

} // namespace detail

inline QStringList cutOffItems(QQuickWindow& window)
{
    QStringList problems;
    detail::walkWhole(window.contentItem(), QRectF(0, 0, window.width(), window.height()), problems);
    return problems;
}

inline QStringList hiddenScrolling(QQuickWindow& window)
{
    QStringList problems;
    detail::walkScrolling(window.contentItem(), problems);
    return problems;
}

} // namespace tavro::test

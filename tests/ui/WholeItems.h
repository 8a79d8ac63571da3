#pragma once
// Whether a shown window shows its items whole, from their geometry:
//
//   EXPECT_EQ(cutOffItems(window), QStringList());
//
// fails with one line per shown text or control that is cut off: one that
// reaches past the side of the window or of a clipping item above it, one
// outside a scrolling view that reaches past its top or bottom, a text drawn
// wider than its box, a text shortened with "…" without a tooltip that
// shows the whole of it (a name may be longer than any window), and a
// wrapped text that breaks a word across two lines ("Wi-" and "Fi."). Inside a scrolling view
// an item may lie above or below the part in sight (it scrolls into view),
// never beside it.
//
//   EXPECT_EQ(hiddenScrolling(window), QStringList());
//
// fails for each shown scrolling view whose content is taller than the view
// while its scroll bar is not in sight: content below the edge then hides
// unannounced.

#include "AccessibleItems.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QTextLayout>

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
    case Qt::AlignRight:
        r.setLeft(r.left() - overflow);
        break;
    case Qt::AlignHCenter:
        r.adjust(-overflow / 2, 0, overflow / 2, 0);
        break;
    default:
        r.setRight(r.right() + overflow);
        break;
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

// Whether a wrapped plain text breaks inside a word where it is laid out
// as Text lays it out: a line ends in a letter (or a hyphen after one) and
// the next begins with one.
inline bool breaksAWord(QQuickItem* item)
{
    if (!item->inherits("QQuickText") || item->property("wrapMode").toInt() == 0
        || item->property("lineCount").toInt() < 2)
        return false;
    const int format = item->property("textFormat").toInt();
    const QString text = item->property("text").toString();
    if (format == Qt::RichText || format == Qt::MarkdownText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        return false;
    const qreal width =
        item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
    QTextLayout layout(text, item->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(item->property("wrapMode").toInt()));
    layout.setTextOption(option);
    layout.beginLayout();
    QList<int> ends;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ends << line.textStart() + line.textLength();
    }
    layout.endLayout();
    for (int end : ends.mid(0, ends.size() - 1)) {
        if (end <= 0 || end >= text.size())
            continue;
        const QChar last = text[end - 1], next = text[end];
        const bool lastInWord = last.isLetterOrNumber() || (last == '-' && end > 1 && text[end - 2].isLetter());
        if (lastInWord && next.isLetterOrNumber())
            return true;
    }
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
            problems << describe(item) + ": cut off at the side";
        else if (r.top() < clip.top() - slack || r.bottom() > clip.bottom() + slack)
            problems << describe(item) + ": cut off at the top or bottom";
        if (text && item->property("truncated").toBool() && !tellsWholeText(item))
            problems << describe(item) + ": shortened";
        if (text && breaksAWord(item))
            problems << describe(item) + ": breaks a word across lines";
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
                problems << describe(item) + ": taller than its view, with no scroll bar in sight";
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

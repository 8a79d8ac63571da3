#pragma once
// The contrast of every text a window draws against what it is drawn on,
// worked out from the items as they are painted: the window's colour with
// every filled rectangle painted before the text and lying under it laid
// over it, translucent ones blended.
//
//   EXPECT_EQ(lowContrastTexts(window), QStringList());
//
// fails with one line per shown text below 4.5:1, or below 3:1 for large
// text (18 points, or 14 points bold). Texts of disabled controls are
// exempt, as they are for the guidelines these ratios come from.

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavro::test {

inline double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// top laid over an opaque bottom.
inline QColor blend(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

struct DrawnText {
    QString text;
    QString item;
    QColor color;   // as drawn, blended over its surface
    QColor surface; // what lies under it
    bool large = false;
    double ratio() const { return contrastRatio(color, surface); }
    double needed() const { return large ? 3.0 : 4.5; }
};

namespace detail {

struct Fill {
    QRectF rect;
    QColor color;
};

inline void collectTexts(QQuickItem* item, double opacity, bool enabled, QRectF clip, std::vector<Fill>& fills,
                         const QColor& base, std::vector<DrawnText>& out)
{
    if (!item->isVisible())
        return;
    opacity *= item->opacity();
    if (opacity <= 0.01)
        return;
    enabled = enabled && item->isEnabled();
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (item->inherits("QQuickRectangle")) {
        QColor c = item->property("color").value<QColor>();
        c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
        if (c.alpha() > 0)
            fills.push_back({rect & clip, c});
    }
    const bool text =
        item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
    if (text && enabled && !item->property("text").toString().trimmed().isEmpty() && (rect & clip).isValid()) {
        const QPointF at = (rect & clip).center();
        QColor surface = base;
        for (const Fill& f : fills)
            if (f.rect.contains(at))
                surface = blend(f.color, surface);
        QColor ink = item->property("color").value<QColor>();
        ink.setAlphaF(static_cast<float>(ink.alphaF() * opacity));
        const QFont font = item->property("font").value<QFont>();
        const bool bold = font.weight() >= QFont::Bold;
        DrawnText d;
        d.text = item->property("text").toString().left(60);
        d.item = QString::fromLatin1(item->metaObject()->className())
            + (item->objectName().isEmpty() ? QString() : " \"" + item->objectName() + "\"");
        d.color = blend(ink, surface);
        d.surface = surface;
        d.large = font.pointSizeF() >= 18 || (bold && font.pointSizeF() >= 14);
        out.push_back(d);
    }
    if (item->clip())
        clip &= rect;
    // Children paint in the order of their z, then of their place.
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children)
        collectTexts(child, opacity, enabled, clip, fills, base, out);
}

} // namespace detail

inline std::vector<DrawnText> drawnTexts(QQuickWindow& window)
{
    std::vector<DrawnText> out;
    std::vector<detail::Fill> fills;
    detail::collectTexts(window.contentItem(), 1.0, true, QRectF(0, 0, window.width(), window.height()), fills,
                         window.color(), out);
    return out;
}

inline QStringList lowContrastTexts(QQuickWindow& window)
{
    QStringList problems;
    for (const DrawnText& d : drawnTexts(window))
        if (d.ratio() < d.needed())
            problems << QStringLiteral("%1 \"%2\": %3 on %4 is %5:1, below %6:1")
                            .arg(d.item, d.text, d.color.name(), d.surface.name())
                            .arg(d.ratio(), 0, 'f', 2)
                            .arg(d.needed(), 0, 'f', 1);
    return problems;
}

} // namespace tavro::test

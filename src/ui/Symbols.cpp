/*
 * Maps symbol names to SVG resources, renders them in a given colour, and picks symbols and colour
 * roles for each sync status. Rendering goes from name to resource path, to recoloured SVG text,
 * to an image; symbolIcon() repeats that at several sizes. An unknown name gives an empty path,
 * then a null image.
 */
#include "Symbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <utility>

namespace tavro {
namespace {

// The size must match the entries: too small doesn't compile, too large leaves null pointers that
// the lookups would read. Several names may share a drawing, as "iphone.gen3" and "smartphone" do.
constexpr std::array<std::pair<const char*, const char*>, 34> kSymbols{{
    {"iphone.gen3", "phone"},
    {"iphone.gen3.slash", "phone-slash"},
    {"smartphone", "phone"},
    {"checkmark", "checkmark"},
    {"checkmark.circle", "checkmark-circle"},
    {"arrow.triangle.2.circlepath", "sync"},
    {"exclamationmark", "exclamation"},
    {"exclamationmark.circle", "exclamation-circle"},
    {"exclamationmark.triangle", "warning"},
    {"exclamationmark.triangle.fill", "warning-fill"},
    {"circle.dashed", "circle-dashed"},
    {"moon.zzz", "moon-zzz"},
    {"cable.connector", "cable"},
    {"arrow.down.circle", "arrow-down-circle"},
    {"xmark", "xmark"},
    {"macwindow", "window"},
    {"photo.on.rectangle", "photos"},
    {"gearshape", "gear"},
    {"wrench.and.screwdriver", "tools"},
    {"power", "power"},
    {"square.grid.2x2", "grid"},
    {"list.bullet.rectangle", "list"},
    {"clock", "clock"},
    {"plus", "plus"},
    {"arrow.right", "arrow-right"},
    {"photo.on.rectangle.angled", "photos-angled"},
    {"arrow.down.app", "arrow-down-app"},
    {"checkmark.circle.fill", "checkmark-circle-fill"},
    {"largecircle.fill.circle", "radio-on"},
    {"circle", "circle"},
    {"photo", "photo"},
    {"video", "video"},
    {"folder", "folder"},
    {"chevron.right", "chevron-right"},
}};

} // namespace

QStringList symbolNames()
{
    QStringList names;
    for (const auto& [name, file] : kSymbols)
        names << QString::fromLatin1(name);
    return names;
}

// Exact, case-sensitive match; "clock" gives ":/icons/clock.svg".
QString symbolFile(const QString& name)
{
    for (const auto& [symbol, file] : kSymbols)
        if (name == QLatin1String(symbol))
            return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file));
    return {};
}

// Returns a null image for an unknown name, a size of zero or less, a resource that can't be
// opened or an SVG that doesn't parse.
QImage renderSymbol(const QString& name, const QColor& color, int size)
{
    const QString path = symbolFile(name);
    QFile file(path);
    if (path.isEmpty() || size <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    // The drawings use currentColor, so one file serves every tint.
    QByteArray svg = file.readAll();
    // HexRgb leaves out alpha, so the painter's opacity carries it: red at alpha 128 becomes
    // "#ff0000" drawn at about half opacity.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, which would show through around the drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
    return image;
}

QIcon symbolIcon(const QString& name, const QColor& color)
{
    QIcon icon;
    // Several sizes let QIcon pick a close match instead of scaling one far. Null pixmaps are
    // ignored, so an unknown name leaves the icon null.
    for (int size : {16, 22, 24, 32, 44, 64})
        icon.addPixmap(QPixmap::fromImage(renderSymbol(name, color, size)));
    return icon;
}

// The names returned here and by badgeSymbol() must be in kSymbols, or nothing is drawn. A new
// status needs a case in all three switches; without one it falls through to an empty string.
QString menuBarSymbol(SyncStatus status)
{
    switch (status) {
    case SyncStatus::notPaired: return QStringLiteral("iphone.gen3.slash");
    case SyncStatus::synced: return QStringLiteral("checkmark.circle");
    case SyncStatus::syncing: return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncStatus::error: return QStringLiteral("exclamationmark.circle");
    case SyncStatus::offline: return QStringLiteral("circle.dashed");
    }
    return {};
}

QString badgeSymbol(SyncStatus status)
{
    switch (status) {
    case SyncStatus::notPaired: return QStringLiteral("iphone.gen3");
    case SyncStatus::synced: return QStringLiteral("checkmark");
    case SyncStatus::syncing: return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncStatus::error: return QStringLiteral("exclamationmark");
    case SyncStatus::offline: return QStringLiteral("moon.zzz");
    }
    return {};
}

// Returns a role name rather than a colour, leaving the actual shade to whoever uses it. Not
// paired and offline share the muted role.
QString badgeColorRole(SyncStatus status)
{
    switch (status) {
    case SyncStatus::synced: return QStringLiteral("green");
    case SyncStatus::syncing: return QStringLiteral("blue");
    case SyncStatus::error: return QStringLiteral("orange");
    case SyncStatus::notPaired:
    case SyncStatus::offline: return QStringLiteral("secondary");
    }
    return {};
}

} // namespace tavro

/*
 * Turns symbol names and sync states into images and icons. A name is looked up in kSymbols to
 * find its SVG resource, which paintSymbol tints and draws; renderSymbol gives the bare symbol and
 * renderTrayIcon puts it in white on a coloured disc. The state functions choose the names and
 * colours, and trayIcon gathers the disc in several sizes, adding a theme name when that icon is
 * installed.
 */
#include "Symbols.h"

#include "BuildInfo.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <array>
#include <utility>

namespace tavro {
namespace {

// Symbol name first, then the drawing's file name without its ending; two names may share a
// drawing. The 34 has to follow the number of rows: too large a value leaves null entries, which
// symbolNames would list as empty names.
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

// A transparent image of size by size pixels; null for no size.
QImage clearSquare(int size)
{
    if (size <= 0)
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show around the drawing.
    image.fill(Qt::transparent);
    return image;
}

// Draws the symbol in one colour into target, its lines widened by
// strokeScale; false for an unknown symbol.
bool paintSymbol(QPainter& painter, const QString& name, const QColor& color, const QRectF& target,
                 double strokeScale = 1)
{
    const QString path = symbolFile(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    // The drawings use currentColor, so one file serves every tint.
    QString svg = QString::fromUtf8(file.readAll());
    // HexRgb leaves out the alpha, which is applied below as the painter's opacity.
    svg.replace(QLatin1String("currentColor"), color.name(QColor::HexRgb));
    if (strokeScale != 1) {
        // Matches only a plain number in double quotes; a width written in another form keeps its
        // size.
        static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
        QString widened;
        qsizetype at = 0;
        // Copies the text between matches unchanged and writes each width anew: at a scale of 1.2,
        // stroke-width="1.5" becomes "1.8". The tail after the last match is added below, so an
        // SVG without a match comes out as it was.
        for (auto it = width.globalMatch(svg); it.hasNext();) {
            const auto m = it.next();
            widened += svg.mid(at, m.capturedStart() - at);
            widened += QStringLiteral("stroke-width=\"%1\"").arg(m.captured(1).toDouble() * strokeScale);
            at = m.capturedEnd();
        }
        svg = widened + svg.mid(at);
    }
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid())
        return false;
    // Saved and restored so that the opacity does not leak into what the caller draws next.
    painter.save();
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, target);
    painter.restore();
    return true;
}

// A drawn icon that also answers to a name of the icon theme: tray hosts
// that take names get the name, the others the drawings.
class NamedIconEngine final : public QIconEngine {
public:
    NamedIconEngine(QIcon icon, QString name) : icon_(std::move(icon)), name_(std::move(name)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Size and pixmap requests go to the wrapped icon, so hosts that ignore the name get the
        // drawings made for each size.
        return icon_.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        // The base class reports no sizes at all, so a host that asks for them would find no
        // drawings.
        return icon_.availableSizes(mode, state);
    }
    // QIcon::name() returns this, which is how a host learns the theme name.
    QString iconName() override { return name_; }
    // QIcon clones its engine when a shared icon is about to change; the copy must carry the name
    // as well as the drawings.
    QIconEngine* clone() const override { return new NamedIconEngine(icon_, name_); }

private:
    QIcon icon_;
    QString name_;
};

// The installed app's id, which names its icons in the icon theme.
constexpr const char* kAppId = TAVRO_APP_ID;

// Sizes of tray icons across panels, and their doubles for dense screens.
constexpr std::array kTraySizes{16, 22, 24, 32, 44, 48, 64};

} // namespace

QStringList symbolNames()
{
    QStringList names;
    for (const auto& [name, file] : kSymbols)
        names << QString::fromLatin1(name);
    return names;
}

// Searches the table from the top, so "gearshape" gives ":/icons/gear.svg". An unknown name gives
// an empty string, which paintSymbol treats as a failure.
QString symbolFile(const QString& name)
{
    for (const auto& [symbol, file] : kSymbols)
        if (name == QLatin1String(symbol))
            return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file));
    return {};
}

QImage renderSymbol(const QString& name, const QColor& color, int size)
{
    QImage image = clearSquare(size);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // An unknown symbol gives a null image, not a transparent one, so the caller can tell the
    // difference.
    if (!paintSymbol(painter, name, color, QRectF(0, 0, size, size)))
        return {};
    return image;
}

// The names returned here must exist in kSymbols, since renderTrayIcon draws them through that
// table. The final return serves only a value outside the enum.
QString menuBarSymbol(SyncStatus status)
{
    switch (status) {
    case SyncStatus::notPaired:
        return QStringLiteral("iphone.gen3.slash");
    case SyncStatus::synced:
        return QStringLiteral("checkmark.circle");
    case SyncStatus::syncing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncStatus::error:
        return QStringLiteral("exclamationmark.circle");
    case SyncStatus::offline:
        return QStringLiteral("circle.dashed");
    }
    return {};
}

// Differs from menuBarSymbol in every state but syncing: synced, for one, gives the bare check
// mark without its circle.
QString badgeSymbol(SyncStatus status)
{
    switch (status) {
    case SyncStatus::notPaired:
        return QStringLiteral("iphone.gen3");
    case SyncStatus::synced:
        return QStringLiteral("checkmark");
    case SyncStatus::syncing:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case SyncStatus::error:
        return QStringLiteral("exclamationmark");
    case SyncStatus::offline:
        return QStringLiteral("moon.zzz");
    }
    return {};
}

// Gives the name of a colour role, not a colour; notPaired and offline share one.
QString badgeColorRole(SyncStatus status)
{
    switch (status) {
    case SyncStatus::synced:
        return QStringLiteral("green");
    case SyncStatus::syncing:
        return QStringLiteral("blue");
    case SyncStatus::error:
        return QStringLiteral("orange");
    case SyncStatus::notPaired:
    case SyncStatus::offline:
        return QStringLiteral("secondary");
    }
    return {};
}

// Fixed colours for the tray disc, grouped by state in the same way as badgeColorRole.
QColor trayBadgeColor(SyncStatus status)
{
    // Each between 4.1:1 and 5.1:1 against black and against white.
    switch (status) {
    case SyncStatus::synced:
        return QColor(0x24, 0x8a, 0x3d);
    case SyncStatus::syncing:
        return QColor(0x1f, 0x7a, 0xe0);
    case SyncStatus::error:
        return QColor(0xc4, 0x55, 0x0a);
    case SyncStatus::notPaired:
    case SyncStatus::offline:
        return QColor(0x6e, 0x6e, 0x73);
    }
    return QColor(0x6e, 0x6e, 0x73);
}

QImage renderTrayIcon(SyncStatus status, int size)
{
    QImage image = clearSquare(size);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The default pen would add a black outline, partly cut off at the image's edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(trayBadgeColor(status));
    painter.drawEllipse(QRectF(0, 0, size, size));
    // The symbol a little smaller than the badge, its lines a little bolder,
    // so that they stay whole at 16 pixels.
    const qreal glyph = size * 0.8;
    // Centres the symbol: at 16 pixels it is 12.8 wide with a margin of 1.6 on each side.
    const QRectF target((size - glyph) / 2, (size - glyph) / 2, glyph, glyph);
    // The result is not checked: if the symbol cannot be drawn, the plain coloured disc is still
    // returned, unlike in renderSymbol.
    paintSymbol(painter, menuBarSymbol(status), Qt::white, target, 1.2);
    return image;
}

// Builds the name that trayIcon looks for on disk, so the installed files must be named in exactly
// this way, such as the app id followed by "-synced-symbolic".
QString trayIconName(SyncStatus status)
{
    const auto name = [](const char* state) {
        return QStringLiteral("%1-%2-symbolic").arg(QLatin1String(kAppId), QLatin1String(state));
    };
    switch (status) {
    case SyncStatus::notPaired:
        return name("not-paired");
    case SyncStatus::synced:
        return name("synced");
    case SyncStatus::syncing:
        return name("syncing");
    case SyncStatus::error:
        return name("error");
    case SyncStatus::offline:
        return name("offline");
    }
    return {};
}

QIcon trayIcon(SyncStatus status)
{
    // QPixmap needs a running QGuiApplication, so no tray icon can be made before there is one.
    QIcon badge;
    for (int size : kTraySizes)
        badge.addPixmap(QPixmap::fromImage(renderTrayIcon(status, size)));
    const QString name = trayIconName(status);
    // Looks through the user's and the system's data directories. A host given a name its theme
    // lacks could show nothing, so the name is added only when the file is found; otherwise the
    // drawings go out alone.
    const bool installed = !QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                   QStringLiteral("icons/hicolor/scalable/status/%1.svg").arg(name))
                                .isEmpty();
    return installed ? QIcon(new NamedIconEngine(badge, name)) : badge;
}

} // namespace tavro

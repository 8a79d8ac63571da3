// The tray icon is readable on any panel: measured on its rendered images
// laid on a black and on a white panel, for every status and the usual sizes.
// The symbolic icons shipped for the icon theme are measured the same way
// (for hosts that show them as drawn), and the icon names one only where the
// theme has it.

#include "support/TempHome.h"
#include "ui/views/Symbols.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

using namespace tavro;
using namespace tavro::test;

namespace {

const std::vector<SyncStatus> kStatuses{SyncStatus::notPaired, SyncStatus::synced, SyncStatus::syncing,
                                        SyncStatus::error, SyncStatus::offline};

double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a panel of that colour shows.
QImage onPanel(const QImage& icon, QColor panel)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(panel);
    QPainter(&shown).drawImage(0, 0, icon);
    return shown;
}

// The icon's outline: its (nearly) covered pixels next to one that is not.
// Nearly: a line of 1.3 pixels covers few pixels whole.
std::vector<QPoint> outline(const QImage& icon)
{
    std::vector<QPoint> edge;
    const auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < icon.width() && y < icon.height() && qAlpha(icon.pixel(x, y)) >= 230;
    };
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (opaque(x, y) && !(opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1)))
                edge.emplace_back(x, y);
    return edge;
}

// The share of the outline that stands out at least 3:1 from the panel.
double outlineShare(const QImage& icon, QColor panel)
{
    const auto edge = outline(icon);
    const QImage shown = onPanel(icon, panel);
    const auto good =
        std::count_if(edge.begin(), edge.end(), [&](QPoint p) { return contrast(shown.pixelColor(p), panel) >= 3; });
    return edge.empty() ? 0 : static_cast<double>(good) / static_cast<double>(edge.size());
}

QImage renderSvg(const QString& path, int size)
{
    QSvgRenderer renderer(path);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

QString shippedSymbolic(SyncStatus status)
{
    return QStringLiteral(TAVRO_SOURCE_DIR "/src/ui/icons/%1.svg").arg(trayIconName(status));
}

} // namespace

TEST(TrayIcon, StandsOutFromABlackAndAWhitePanelInEveryStatus)
{
    for (SyncStatus status : kStatuses) {
        const QColor badge = trayBadgeColor(status);
        for (QColor panel : {QColor(Qt::black), QColor(Qt::white)})
            EXPECT_GE(contrast(badge, panel), 3) << title(status).toStdString();
        EXPECT_GE(contrast(badge, Qt::white), 3) << "the white symbol on the badge: " << title(status).toStdString();

        for (int size : {16, 22, 32}) {
            const QImage icon = renderTrayIcon(status, size);
            ASSERT_EQ(icon.size(), QSize(size, size));
            const std::string what = title(status).toStdString() + " at " + std::to_string(size);
            for (QColor panel : {QColor(Qt::black), QColor(Qt::white)})
                EXPECT_GE(outlineShare(icon, panel), 0.95) << what << " on " << panel.name().toStdString();

            // The symbol inside: pixels that stand out 3:1 from the badge, enough to draw its lines.
            int symbol = 0, covered = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    if (c.alpha() < 255)
                        continue;
                    ++covered;
                    symbol += contrast(c, badge) >= 3 ? 1 : 0;
                }
            EXPECT_GE(symbol, covered / 20) << what;
        }
    }
}

TEST(TrayIcon, DiffersByStatus)
{
    for (std::size_t i = 0; i < kStatuses.size(); ++i)
        for (std::size_t j = i + 1; j < kStatuses.size(); ++j)
            EXPECT_NE(renderTrayIcon(kStatuses[i], 22), renderTrayIcon(kStatuses[j], 22))
                << title(kStatuses[i]).toStdString() << " / " << title(kStatuses[j]).toStdString();
}

// Hosts that recolour a symbolic icon set its fills, and those that do not
// show it as drawn: its lines are fills, in a grey that reads on black and white.
TEST(TrayIcon, SymbolicIconsAreFillsReadableAsDrawn)
{
    for (SyncStatus status : kStatuses) {
        const QString path = shippedSymbolic(status);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray svg = file.readAll();
        EXPECT_FALSE(svg.contains("stroke")) << path.toStdString();
        EXPECT_TRUE(svg.contains("ColorScheme-Text")) << "KDE's recolouring class";
        ASSERT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
        for (int size : {16, 32}) {
            const QImage icon = renderSvg(path, size);
            for (QColor panel : {QColor(Qt::black), QColor(Qt::white)})
                EXPECT_GE(outlineShare(icon, panel), 0.95)
                    << trayIconName(status).toStdString() << " at " << size << " on " << panel.name().toStdString();
        }
    }
}

TEST(TrayIcon, NamesTheSymbolicIconOnlyWhereTheThemeHasIt)
{
    TempHome home;
    EXPECT_EQ(trayIconName(SyncStatus::syncing), "app.tavro.tavro-syncing-symbolic");
    EXPECT_TRUE(trayIcon(SyncStatus::syncing).name().isEmpty()) << "not installed: the drawings only";
    EXPECT_FALSE(trayIcon(SyncStatus::syncing).availableSizes().isEmpty());

    const auto status = home.root() / ".local/share/icons/hicolor/scalable/status";
    std::filesystem::create_directories(status);
    for (SyncStatus s : kStatuses)
        std::filesystem::copy_file(shippedSymbolic(s).toStdString(), status / (trayIconName(s).toStdString() + ".svg"));
    for (SyncStatus s : kStatuses) {
        const QIcon icon = trayIcon(s);
        EXPECT_EQ(icon.name(), trayIconName(s));
        // The drawings still go along, for hosts that take pixmaps.
        const QList<QSize> sizes = icon.availableSizes();
        ASSERT_TRUE(sizes.contains(QSize(22, 22)));
        EXPECT_EQ(icon.pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  renderTrayIcon(s, 22));
    }
}

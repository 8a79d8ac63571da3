// Renders every view of the app with fixture models into PNG files, light and
// dark, so anyone can see what a user sees:
//   tavro_screenshots <output folder>
// Runs in a throwaway HOME: nothing of the user's is read or written. The
// scenes live in one file per window (ScreenshotScene.h).

#include "ScreenshotScene.h"
#include "ui/views/PlatformWords.h"
#include "ui/views/QmlSetup.h"
#include "ui/views/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tavro;
using namespace tavro::shots;

namespace {

// Every symbol of the app's own set, for a look at the drawings.
bool saveSymbolSheet(const QString& path)
{
    const QStringList names = symbolNames();
    const int cell = 120, columns = 6;
    QImage sheet(columns * cell, ((names.size() + columns - 1) / columns) * cell, QImage::Format_RGB32);
    sheet.fill(QColor("#f4f4f6"));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i < names.size(); ++i) {
        const QPoint at((i % columns) * cell, (i / columns) * cell);
        p.drawImage(at + QPoint(36, 20), renderSymbol(names[i], QColor("#1d1d1f"), 48));
        p.drawText(QRect(at + QPoint(0, 80), QSize(cell, 30)), Qt::AlignHCenter | Qt::TextWrapAnywhere, names[i]);
    }
    p.end();
    return sheet.save(path);
}

// The tray icon in every status as panels show it: on a black and a white
// panel (and two greys between), at the usual size and at double size; below
// each, the symbolic icon a host that takes names shows as drawn.
bool saveTraySheet(const QString& path)
{
    const std::vector<SyncStatus> statuses{SyncStatus::notPaired, SyncStatus::synced, SyncStatus::syncing,
                                           SyncStatus::error, SyncStatus::offline};
    const std::vector<QColor> panels{QColor("#000000"), QColor("#3c3c3c"), QColor("#d6d6d6"), QColor("#ffffff")};
    const int cell = 110, label = 36, band = 64;
    QImage sheet(int(statuses.size()) * cell, label + int(panels.size()) * 2 * band, QImage::Format_RGB32);
    sheet.fill(QColor("#f4f4f6"));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (std::size_t i = 0; i < statuses.size(); ++i)
        p.drawText(QRect(int(i) * cell, 0, cell, label), Qt::AlignCenter | Qt::TextWordWrap, title(statuses[i]));
    for (std::size_t row = 0; row < panels.size(); ++row) {
        for (int kind = 0; kind < 2; ++kind) {
            const int top = label + int(row * 2 + kind) * band;
            p.fillRect(QRect(0, top, sheet.width(), band), panels[row]);
            for (std::size_t i = 0; i < statuses.size(); ++i) {
                const int x = int(i) * cell + 24;
                const int y = top + (band - 44) / 2;
                if (kind == 0) {
                    p.drawImage(QPoint(x, y + 11), renderTrayIcon(statuses[i], 22));
                    p.drawImage(QPoint(x + 36, y), renderTrayIcon(statuses[i], 44));
                } else {
                    QSvgRenderer symbolic(QStringLiteral(":/icons/%1.svg").arg(trayIconName(statuses[i])));
                    symbolic.render(&p, QRectF(x, y + 11, 22, 22));
                    symbolic.render(&p, QRectF(x + 36, y, 44, 44));
                }
            }
        }
    }
    p.end();
    return sheet.save(path);
}

QString fileName(const char* file, bool dark)
{
    QString name = QString::fromLatin1(file);
    if (dark)
        name.insert(name.lastIndexOf('.'), QStringLiteral("-dark"));
    return name;
}

// One scene in one scheme, saved.
bool render(const Scene& scene, bool dark, const QString& out)
{
    QString error;
    const QImage image = renderScene(scene, dark, &error);
    const QString path = out + "/" + fileName(scene.file, dark);
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    for (const char* sub : {"", "/.local/share", "/.config", "/.cache"})
        QDir().mkpath(home.path() + sub);
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.path() + "/.local/share"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/.config"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(home.path() + "/.cache"), 1);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    // The desktop font most desktops ship with, not the offscreen platform's.
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);
    // The words the app shows on this desktop, as the app installs them.
    PlatformWords::install();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    registerQmlTypes();

    int failures = 0;
    for (const auto& [file, save] :
         {std::pair{"/symbols.png", &saveSymbolSheet}, std::pair{"/tray-icons.png", &saveTraySheet}}) {
        if (save(out + file))
            std::printf("%s\n", qPrintable(out + file));
        else
            ++failures;
    }

    for (const Scene& scene : allScenes())
        for (bool dark : {false, true})
            failures += render(scene, dark, out) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}

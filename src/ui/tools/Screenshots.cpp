// Renders every view of the app with fixture models into PNG files, light and
// dark, so anyone can see what a user sees:
//   tavro_screenshots <output folder>
// Runs in a throwaway HOME: nothing of the user's is read or written. The
// scenes live in one file per window (ScreenshotScene.h).

#include "ScreenshotScene.h"
#include "ui/PlatformWords.h"
#include "ui/QmlSetup.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QQuickWindow>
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
    if (saveSymbolSheet(out + "/symbols.png"))
        std::printf("%s\n", qPrintable(out + "/symbols.png"));
    else
        ++failures;

    for (const Scene& scene : allScenes())
        for (bool dark : {false, true})
            failures += render(scene, dark, out) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}

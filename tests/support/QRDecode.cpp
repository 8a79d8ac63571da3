/*
 * Saves the image as a PNG in a temporary folder and returns what zbarimg prints for it; a failed
 * save, a timeout, a crash or a nonzero exit gives nullopt.
 */
#include "QRDecode.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavro::test {

bool haveZbarimg() { return !QStandardPaths::findExecutable("zbarimg").isEmpty(); }

std::optional<std::string> decodeQR(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("code.png");
    if (!dir.isValid() || !image.save(file, "PNG"))
        return std::nullopt;
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", file});
    if (!zbar.waitForFinished(30000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0)
        return std::nullopt;
    std::string text = zbar.readAllStandardOutput().toStdString();
    // Takes off the one newline that zbarimg adds.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace tavro::test

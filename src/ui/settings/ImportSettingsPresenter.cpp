/*
 * Maps the stored import settings to list positions, flags and texts for a view, and maps the
 * user's choices back to stored values. Getters go through current, which reads the settings anew
 * on each call, while setters only write. The settings link then reports the written key, and
 * attach turns that into the single changed signal, on which a view reads everything again.
 */
#include "ImportSettingsPresenter.h"

#include "platform/UserDefaults.h"
#include "state/ImportSettings.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/ModelLink.h"

#include <QDir>

namespace tavro {
namespace {

// The keys that raise changed. A setting shown by this class but not listed here would change
// without the view being told.
const char* const kKeys[] = {SettingsKey::destination, SettingsKey::albumMode, SettingsKey::albumName,
                             SettingsKey::folderPath, SettingsKey::screenshotDestination};

// Labels, indexOf and store are given the same array for a setting, so the label at position 2
// belongs to the value written for index 2.
template <class Cases> QStringList titles(const Cases& cases)
{
    QStringList out;
    for (auto c : cases)
        out << title(c);
    return out;
}

// Gives -1 when the value is not among the cases, which a view can take as no selection.
template <class Cases, class Value> int indexOf(const Cases& cases, Value value)
{
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i] == value)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Writes the raw value of the chosen case, not its title or position, so reordering the choices
// leaves stored settings valid. An index out of range, such as -1, or absent settings write
// nothing.
template <class Cases> void ImportSettingsPresenter::store(const char* key, const Cases& cases, int index)
{
    if (index < 0 || index >= static_cast<int>(cases.size()) || !settings_.get())
        return;
    const auto raw = rawValue(cases[static_cast<std::size_t>(index)]);
    // The length is passed along, so the raw text needs no terminating null.
    settings_.get()->setValue(key, QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
}

// With home "/home/me/", the trailing slash is dropped first, and "/home/me/Pictures" becomes
// "~/Pictures". The slash in the prefix test keeps "/home/me2" as it is. A home that is empty or
// "/" shortens nothing, since every absolute path would match.
QString abbreviatingWithTilde(const QString& path, const QString& home)
{
    QString root = home;
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    if (root.isEmpty() || root == "/")
        return path;
    if (path == root)
        return QStringLiteral("~");
    if (path.startsWith(root + '/'))
        return '~' + path.mid(root.size());
    return path;
}

ImportSettingsPresenter::ImportSettingsPresenter(QObject* parent) : QObject(parent) {}

ImportSettingsPresenter::ImportSettingsPresenter(AppModel& model, QObject* parent) : QObject(parent) { attach(&model); }

void ImportSettingsPresenter::setBridge(AppModelBridge* bridge)
{
    if (followBridge(bridge_, bridge, nullptr, this, [this](AppModel* model) { attach(model); }))
        emit bridgeChanged();
}

void ImportSettingsPresenter::attach(AppModel* model)
{
    settings_.attach(model, this, [this](const QString& key) {
        // Returns at the first match, so one reported key raises changed once.
        for (const char* k : kKeys)
            if (key == QLatin1String(k)) {
                emit changed();
                return;
            }
    });
    emit changed();
}

ImportSettings ImportSettingsPresenter::current() const
{
    return settings_.get() ? ImportSettings::read(*settings_.get()) : ImportSettings{};
}

QStringList ImportSettingsPresenter::destinationTitles() const { return titles(allDestinations); }

int ImportSettingsPresenter::destinationIndex() const { return indexOf(allDestinations, current().destination); }

void ImportSettingsPresenter::setDestinationIndex(int index)
{
    store(SettingsKey::destination, allDestinations, index);
}

bool ImportSettingsPresenter::showsPhotosSection() const { return current().destination != Destination::folder; }

QStringList ImportSettingsPresenter::albumModeTitles() const { return titles(allAlbumModes); }

int ImportSettingsPresenter::albumModeIndex() const { return indexOf(allAlbumModes, current().albumMode); }

void ImportSettingsPresenter::setAlbumModeIndex(int index) { store(SettingsKey::albumMode, allAlbumModes, index); }

bool ImportSettingsPresenter::showsAlbumName() const { return current().albumMode == AlbumMode::single; }

QString ImportSettingsPresenter::albumName() const { return QString::fromStdString(current().albumName); }

void ImportSettingsPresenter::setAlbumName(const QString& name)
{
    auto* defaults = settings_.get();
    if (!defaults)
        return;
    // Compared with the stored value, not with albumName(), which may be a fallback: a name equal
    // to the fallback is still written when none is stored. Unchanged text is not written again.
    if (auto stored = defaults->string(SettingsKey::albumName); stored && *stored == name)
        return;
    defaults->setValue(SettingsKey::albumName, name);
}

QString ImportSettingsPresenter::folderPath() const { return QString::fromStdString(current().folder.string()); }

QString ImportSettingsPresenter::folderDisplay() const { return abbreviatingWithTilde(folderPath(), QDir::homePath()); }

QUrl ImportSettingsPresenter::folderUrl() const
{
    // The chooser opens where the folder is, or would be: its nearest existing parent.
    QDir dir(folderPath());
    while (!dir.exists() && !dir.isRoot() && dir.cdUp()) {}
    return QUrl::fromLocalFile(dir.exists() ? dir.absolutePath() : QDir::homePath());
}

void ImportSettingsPresenter::chooseFolder(const QUrl& folder)
{
    if (!folder.isLocalFile() || folder.toLocalFile().isEmpty())
        return;
    QString path = folder.toLocalFile();
    // "/data/photos/" is stored as "/data/photos"; the size test keeps "/" whole.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (settings_.get())
        settings_.get()->setValue(SettingsKey::folderPath, path);
}

QStringList ImportSettingsPresenter::screenshotTitles() const { return titles(allScreenshotDestinations); }

int ImportSettingsPresenter::screenshotsIndex() const
{
    return indexOf(allScreenshotDestinations, current().screenshots);
}

void ImportSettingsPresenter::setScreenshotsIndex(int index)
{
    store(SettingsKey::screenshotDestination, allScreenshotDestinations, index);
}

} // namespace tavro

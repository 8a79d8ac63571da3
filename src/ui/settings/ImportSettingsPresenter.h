#pragma once
// The Import settings tab: where files go, the Photos album choice, the
// destination folder and where screenshots go. Read from the settings on
// every access (unknown stored values read as their fallbacks) and written
// at once, so the importer's next file and every other view see the change.

#include "state/ImportSettings.h"
#include "ui/views/SettingsLink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tavro {

class AppModel;
class AppModelBridge;

// A path inside the home folder shown from "~" ("~/Pictures"); any other path
// as it is.
QString abbreviatingWithTilde(const QString& path, const QString& home);

class ImportSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/views/AppModelBridge.h")
    Q_PROPERTY(tavro::AppModelBridge* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(QStringList destinationTitles READ destinationTitles CONSTANT)
    Q_PROPERTY(int destinationIndex READ destinationIndex WRITE setDestinationIndex NOTIFY changed)
    Q_PROPERTY(bool showsPhotosSection READ showsPhotosSection NOTIFY changed)
    Q_PROPERTY(QStringList albumModeTitles READ albumModeTitles CONSTANT)
    Q_PROPERTY(int albumModeIndex READ albumModeIndex WRITE setAlbumModeIndex NOTIFY changed)
    Q_PROPERTY(bool showsAlbumName READ showsAlbumName NOTIFY changed)
    Q_PROPERTY(QString albumName READ albumName WRITE setAlbumName NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QString folderDisplay READ folderDisplay NOTIFY changed)
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY changed)
    Q_PROPERTY(QStringList screenshotTitles READ screenshotTitles CONSTANT)
    Q_PROPERTY(int screenshotsIndex READ screenshotsIndex WRITE setScreenshotsIndex NOTIFY changed)
public:
    // The settings of the bridge's model, once QML hands it; of model when given.
    explicit ImportSettingsPresenter(QObject* parent = nullptr);
    explicit ImportSettingsPresenter(AppModel& model, QObject* parent = nullptr);

    AppModelBridge* bridge() const { return bridge_; }
    void setBridge(AppModelBridge* bridge);

    // In the order of the choices shown.
    QStringList destinationTitles() const;
    int destinationIndex() const;
    void setDestinationIndex(int index);
    // The "Apple Photos" section: only while files do not go to the folder alone.
    bool showsPhotosSection() const;

    QStringList albumModeTitles() const;
    int albumModeIndex() const;
    void setAlbumModeIndex(int index);
    // Only one album has a name to give.
    bool showsAlbumName() const;
    QString albumName() const;
    // Every keystroke; an empty name is stored as empty.
    void setAlbumName(const QString& name);

    QString folderPath() const;
    QString folderDisplay() const;
    // Where the folder chooser starts.
    QUrl folderUrl() const;
    // The folder chooser's answer; anything but a local folder changes nothing.
    Q_INVOKABLE void chooseFolder(const QUrl& folder);

    QStringList screenshotTitles() const;
    int screenshotsIndex() const;
    void setScreenshotsIndex(int index);

signals:
    void bridgeChanged();
    void changed();

private:
    void attach(AppModel* model);
    // What is stored now; the fallbacks while there is no model.
    ImportSettings current() const;
    template <class Cases> void store(const char* key, const Cases& cases, int index);

    AppModelBridge* bridge_ = nullptr;
    SettingsLink settings_;
};

} // namespace tavro

#pragma once
// The user's defaults: stored values in QSettings' INI file
// "Tavro/Tavro.conf" under the config folder, over registered defaults that
// are never stored. The app makes one and hands it to what reads the
// settings; a test makes its own. Safe from any thread; valueChanged fires
// for every write.
// QSettings flushes the file it writes but not its folder: a thread of our
// own flushes the folder (and the parents of folders the first write made)
// right after each write, so that a power cut keeps the change, without the
// writer waiting for the disk. Writes that come while a flush runs share the
// next one.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavro {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The app's settings file in the current config folder.
    static QString standardFileName();

    // Flushes a folder's entries: 0 or an errno.
    using FlushFolder = std::function<int(const std::filesystem::path&)>;

    // flush: the real fsync unless a test gives another.
    explicit UserDefaults(const QString& iniPath, QObject* parent = nullptr, FlushFolder flush = {});
    // Finishes the flushes asked for.
    ~UserDefaults() override;

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool hasStoredValue(const QString& key) const;
    // A stored or registered text (numbers in their text form); nothing otherwise.
    std::optional<QString> string(const QString& key) const;
    bool boolean(const QString& key) const;
    qint64 integer(const QString& key) const;

    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString fileName() const;

    // Returns once every write made before the call has its folder flushed.
    void waitForFlush();

signals:
    void valueChanged(const QString& key);

private:
    class FolderSync;
    // After a write, under mutex_: the folders to flush.
    std::vector<std::filesystem::path> foldersToFlush();

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
    bool firstWrite_ = true;
    std::unique_ptr<FolderSync> sync_;
};

} // namespace tavro

#pragma once
// The user's defaults: stored values in QSettings' INI file
// "Tavro/Tavro.conf" under the config folder, over registered defaults that
// are never stored. Safe from any thread; valueChanged fires for every write.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace tavro {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process's defaults, over the settings file of the current config folder.
    static UserDefaults& standard();
    // Points standard() at a fresh file (tests use it after changing HOME).
    static void resetStandardForTesting();

    explicit UserDefaults(const QString& iniPath, QObject* parent = nullptr);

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

signals:
    void valueChanged(const QString& key);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};

} // namespace tavro

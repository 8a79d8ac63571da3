#include "UserDefaults.h"

#include "StandardPaths.h"

#include <QMetaType>

namespace tavro {
namespace {

std::mutex standardMutex;
std::unique_ptr<UserDefaults> standardInstance;

QString standardPath()
{
    return QString::fromStdString((configFolder() / "Tavro" / "Tavro.conf").string());
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardInstance)
        standardInstance = std::make_unique<UserDefaults>(standardPath());
    return *standardInstance;
}

void UserDefaults::resetStandardForTesting()
{
    std::lock_guard lock(standardMutex);
    standardInstance = std::make_unique<UserDefaults>(standardPath());
}

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    if (settings_->contains(key))
        return settings_->value(key);
    return registered_.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = value(key);
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return std::nullopt;
    }
}

bool UserDefaults::boolean(const QString& key) const
{
    const QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == "true" || s == "yes")
            return true;
        bool ok = false;
        const long long n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integer(const QString& key) const
{
    const QVariant v = value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toDouble(&ok);
    return ok ? static_cast<qint64>(d) : 0;
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
        settings_->sync();
    }
    emit valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
        settings_->sync();
    }
    emit valueChanged(key);
}

QString UserDefaults::fileName() const
{
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

} // namespace tavro

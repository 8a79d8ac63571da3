#pragma once
// The desktop's colour-scheme preference from the freedesktop settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" /
// "color-scheme"). Read once without blocking, then followed through the
// portal's SettingChanged signal.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace tavro {

class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    enum class Scheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    explicit ColorSchemePortal(QDBusConnection connection, QObject* parent = nullptr);

    // None until the portal has answered, and without a portal.
    std::optional<Scheme> scheme() const { return scheme_; }

signals:
    void schemeChanged();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void setScheme(const QVariant& value);

    QDBusConnection connection_;
    std::optional<Scheme> scheme_;
};

} // namespace tavro

#pragma once
// The desktop's colour-scheme preference from the freedesktop settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" /
// "color-scheme"). Read once without blocking, then followed through the
// portal's SettingChanged signal.

#include <QObject>
#include <QString>

#include <optional>

class QDBusVariant;

namespace tavro {

class ColorSchemePortal : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE(<QDBusVariant>)
public:
    enum class Scheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    // busName: the name of a QDBusConnection already made; empty: the session bus.
    explicit ColorSchemePortal(const QString& busName = {}, QObject* parent = nullptr);

    // None until the portal has answered, and without a portal.
    std::optional<Scheme> scheme() const { return scheme_; }

signals:
    void schemeChanged();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void setScheme(const QVariant& value);

    std::optional<Scheme> scheme_;
};

} // namespace tavro

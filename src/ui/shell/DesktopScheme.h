#pragma once
// Sets Appearance.dark from the desktop: the settings portal's colour-scheme
// preference when there is one, else how light the application palette's
// window colour is. Follows both while the app runs.

#include <QObject>
#include <QPalette>
#include <QString>

#include <memory>

namespace tavro {

class Appearance;
class ColorSchemePortal;

class DesktopScheme : public QObject {
    Q_OBJECT
public:
    // busName: the D-Bus connection to ask the portal on (see ColorSchemePortal);
    // empty: the session bus.
    explicit DesktopScheme(Appearance& appearance, const QString& busName = {}, QObject* parent = nullptr);
    ~DesktopScheme() override;

    // A window colour darker than mid-grey.
    static bool paletteIsDark(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    Appearance& appearance_;
    std::unique_ptr<ColorSchemePortal> portal_;
};

} // namespace tavro

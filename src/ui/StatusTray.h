#pragma once
// The menu-bar extra: a tray icon that follows the sync status and toggles
// the panel at the icon. Without a system tray the panel is an ordinary
// window, shown at launch, so the app stays reachable. The tray may come and
// go while the app runs (setTrayShown).

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QQuickWindow>
#include <QString>

#include <memory>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace tavro {

class AppModelBridge;

class StatusTray : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;

    StatusTray(AppModelBridge& bridge, QQmlEngine& engine, bool useTray, QObject* parent = nullptr);
    ~StatusTray() override;

    bool hasTrayIcon() const { return tray_ != nullptr; }
    // Icon and popup, or the panel as a window of its own (shown, so the app
    // stays reachable).
    void setTrayShown(bool shown);
    // The symbol the icon shows now, and its colour: light on a dark scheme.
    QString iconSymbol() const { return iconSymbol_; }
    QColor iconColor() const;
    QString toolTip() const;
    QQuickWindow* panel() const { return panel_; }

    // Where a panel of that size goes for an icon in the screen's free area:
    // beside the icon (under a top tray, above a bottom one), inside the area.
    static QPoint panelPosition(const QRect& icon, const QRect& area, const QSize& panel);

    void showPanel();
    void togglePanel();

signals:
    void iconChanged();

private:
    void updateIcon();
    void drawIcon();
    // atIcon: find the icon again; else keep the place found last.
    void placePanel(bool atIcon);

    AppModelBridge& bridge_;
    QQmlEngine& engine_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QQuickWindow> panel_;
    QString iconSymbol_;
    QRect anchor_;
    // When the popup last hid itself on losing focus.
    QElapsedTimer hiddenAt_;
};

} // namespace tavro

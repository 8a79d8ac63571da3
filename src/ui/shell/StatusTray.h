#pragma once
// The menu-bar extra: a tray icon that follows the sync status and toggles
// the panel at the icon. Without a system tray the panel is an ordinary
// window, shown at launch, so the app stays reachable. The tray may come and
// go while the app runs (setTrayShown).
//
// The popup keeps out of the taskbar and the window switcher. Where the app
// cannot place its own windows (Wayland) it is a small titled window that the
// compositor places, closing on Escape and on losing the focus as the popup
// does.

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace tavro {

class AppModelBridge;

class StatusTray : public QObject {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;
    // Clicks on the icon closer together than this are one: some tray hosts
    // send two activations per click, and a click on the icon of an open
    // popup first takes the popup's focus, which closes it.
    static constexpr std::chrono::milliseconds kSameClick{300};

    struct Environment {
        // The clock that times the clicks; empty: the steady clock.
        std::function<std::chrono::steady_clock::time_point()> now;
        // Whether the app can move its own windows; empty: not on Wayland.
        std::optional<bool> canPlaceWindows;
    };

    StatusTray(AppModelBridge& bridge, QQmlEngine& engine, bool useTray, Environment env = {},
               QObject* parent = nullptr);
    ~StatusTray() override;

    bool hasTrayIcon() const { return tray_ != nullptr; }
    // Icon and popup, or the panel as a window of its own (shown, so the app
    // stays reachable, unless held back by holdPanelWhile).
    void setTrayShown(bool shown);
    // The symbol the icon shows now, and the icon itself (none without a tray).
    QString iconSymbol() const { return iconSymbol_; }
    QIcon icon() const;
    QString toolTip() const;
    QQuickWindow* panel() const { return panel_; }

    // Makes a window (a QWindow) height tall. The bounds move before the
    // height, each step keeping the height the window has inside them: a
    // platform that holds a window to its bounds at each request (Wayland, an
    // X11 window manager) would otherwise keep an old height.
    template <typename Window> static void fitHeight(Window& window, int height)
    {
        if (height < window.height()) {
            window.setMinimumHeight(height);
            window.setHeight(height);
            window.setMaximumHeight(height);
        } else {
            window.setMaximumHeight(height);
            window.setHeight(height);
            window.setMinimumHeight(height);
        }
    }

    // Where a panel of that size goes for an icon in the screen's free area:
    // beside the icon (under a top tray, above a bottom one), inside the area.
    static QPoint panelPosition(const QRect& icon, const QRect& area, const QSize& panel);

    void showPanel();
    // A click on the icon: opens or closes the popup.
    void togglePanel();
    // Closes the panel when it is the tray's popup; a panel window stays.
    void closePopup();
    // While window is shown, the panel window is not shown on its own (at
    // launch, or when the tray goes away): it would cover window and take its
    // focus. It comes once window has closed.
    void holdPanelWhile(QWindow* window);
    // Without a tray: the panel window, unless a window holds it back.
    void showPanelWindow();

signals:
    void iconChanged();

private:
    void updateIcon();
    void drawIcon();
    // The window as tall as the view, again at each change of the view.
    void fitPanel();
    // atIcon: find the icon again; else keep the place found last.
    void placePanel(bool atIcon);
    std::chrono::steady_clock::time_point now() const;

    AppModelBridge& bridge_;
    QQmlEngine& engine_;
    Environment env_;
    bool canPlace_ = true;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    QPointer<QQuickWindow> panel_;
    QPointer<QQuickItem> view_;
    QPointer<QWindow> holder_;
    QMetaObject::Connection holdEnds_;
    QString iconSymbol_;
    QRect anchor_;
    // When the popup last hid itself, and when the icon was last clicked.
    std::optional<std::chrono::steady_clock::time_point> hiddenAt_;
    std::optional<std::chrono::steady_clock::time_point> clickedAt_;
};

} // namespace tavro

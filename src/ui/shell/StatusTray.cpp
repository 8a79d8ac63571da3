/*
 * Keeps one QML panel and shows it either as a popup tied to a tray icon or as a window of its
 * own; whether tray_ exists decides which. Status changes from the bridge redraw the icon, while
 * clicks go through togglePanel() to showPanel(), which caps and places the panel before showing
 * it. The panel's own signals feed back: the view's height sizes the window, a new height moves
 * the popup, and hiding stamps the time that the next click is judged by. Without a tray the
 * constructor shows nothing; the panel waits for showPanelWindow().
 */
#include "StatusTray.h"

#include "platform/SystemTray.h"
#include "state/Log.h"
#include "ui/views/AppModelBridge.h"
#include "ui/views/QmlSetup.h"
#include "ui/views/Symbols.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cmath>

namespace tavro {
namespace {

// Room a capped panel leaves on the screen: a popup's gap to the edges; a
// window's title bar and frame.
constexpr int kPopupRoom = 8;
constexpr int kWindowRoom = 48;

// The height left for the panel, never under 200. With no screen known, 768 is assumed: 760 for a
// popup, 720 for a window.
int panelCap(const QScreen* screen, bool popup)
{
    const int height = screen ? screen->availableGeometry().height() : 768;
    return std::max(200, height - (popup ? kPopupRoom : kWindowRoom));
}

} // namespace

StatusTray::StatusTray(AppModelBridge& bridge, QQmlEngine& engine, bool useTray, Environment env, QObject* parent)
    : QObject(parent), bridge_(bridge), engine_(engine), env_(std::move(env))
{
    canPlace_ = env_.canPlaceWindows.value_or(!QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
    QQmlComponent component(&engine, viewUrl(QStringLiteral("PanelWindow")));
    // Capped from the start: the list of phones makes only the cards that fit.
    QObject* object = component.createWithInitialProperties(
        {{"popup", useTray},
         {"placed", canPlace_},
         {"maximumPanelHeight", panelCap(QGuiApplication::primaryScreen(), useTray)},
         {"bridge", QVariant::fromValue(&bridge_)}});
    panel_ = qobject_cast<QQuickWindow*>(object);
    // The object goes on without a panel: the icon and its menu still work, and the methods that
    // show or hide the panel test for null.
    if (!panel_) {
        logError("Couldn't make the menu-bar panel: " + component.errorString().toStdString());
        delete object;
    }

    if (panel_)
        view_ = panel_->findChild<QQuickItem*>(QStringLiteral("menuBarView"));
    if (view_) {
        connect(view_, &QQuickItem::implicitHeightChanged, this, &StatusTray::fitPanel);
        fitPanel();
    }
    if (panel_) {
        connect(panel_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                hiddenAt_ = now();
        });
        // A card that comes or goes changes the height: the popup keeps its
        // edge at the icon (a bottom tray, its bottom edge).
        connect(panel_, &QWindow::heightChanged, this, [this] {
            if (tray_ && canPlace_ && panel_->isVisible())
                placePanel(false);
        });
    }

    // For tray hosts that send no clicks.
    menu_ = std::make_unique<QMenu>();
    // Looks texts up in the MenuBarView context, not in this class's own.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MenuBarView", text); };
    menu_->addAction(tr("Open Tavro"), this, [this] { bridge_.triggerMenuRow("open"); });
    menu_->addAction(tr("Settings\u2026"), this, [this] { bridge_.triggerMenuRow("settings"); });
    menu_->addSeparator();
    menu_->addAction(tr("Quit Tavro"), this, [this] { bridge_.triggerMenuRow("quit"); });

    connect(&bridge_, &AppModelBridge::statusChanged, this, &StatusTray::updateIcon);
    // Runs before any tray exists, so it only records the symbol; setTrayShown() then draws the
    // icon itself.
    updateIcon();
    if (useTray)
        setTrayShown(true);
}

StatusTray::~StatusTray()
{
    // The icon goes first because it points at menu_, which by member order would be destroyed
    // before it. panel_ is a QPointer and owns nothing, hence the explicit delete.
    tray_.reset();
    delete panel_.data();
}

std::chrono::steady_clock::time_point StatusTray::now() const
{
    return env_.now ? env_.now() : std::chrono::steady_clock::now();
}

void StatusTray::setTrayShown(bool shown)
{
    if (shown == hasTrayIcon())
        return;
    if (panel_) {
        panel_->hide();
        panel_->setProperty("popup", shown);
    }
    if (!shown) {
        // The icon must be gone before the call below, which does nothing while tray_ is set.
        tray_.reset();
        showPanelWindow();
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    // Drawn directly, since updateIcon() returns early when the symbol is unchanged and would
    // leave a new icon blank.
    drawIcon();
    tray_->show();
}

QIcon StatusTray::icon() const { return tray_ ? tray_->icon() : QIcon(); }

QString StatusTray::toolTip() const { return QStringLiteral("Tavro \u2014 ") + bridge_.statusTitle(); }

void StatusTray::updateIcon()
{
    const QString symbol = bridge_.menuBarSymbol();
    // The title can change while the symbol stays the same, so the tool tip is set before the
    // early return.
    if (tray_)
        tray_->setToolTip(toolTip());
    if (symbol == iconSymbol_)
        return;
    iconSymbol_ = symbol;
    drawIcon();
    emit iconChanged();
}

void StatusTray::drawIcon()
{
    if (!tray_)
        return;
    tray_->setIcon(trayIcon(static_cast<SyncStatus>(bridge_.status())));
    tray_->setToolTip(toolTip());
}

void StatusTray::showPanel()
{
    if (!panel_)
        return;
    // Only a popup the app can move is placed at the icon. Everything else gets the larger
    // allowance for a title bar, also with a tray.
    if (tray_ && canPlace_) {
        placePanel(true);
    } else {
        QScreen* screen = panel_->screen();
        panel_->setProperty("maximumPanelHeight", panelCap(screen, false));
    }
    if (tray_)
        keepOutOfTaskbar(*panel_);
    panel_->show();
    panel_->raise();
    panel_->requestActivate();
}

void StatusTray::showPanelWindow()
{
    if (tray_ || (holder_ && holder_->isVisible()))
        return;
    showPanel();
}

void StatusTray::holdPanelWhile(QWindow* window)
{
    // One hold at a time: a new window replaces the old one, and null just ends the hold.
    disconnect(holdEnds_);
    holder_ = window;
    if (!window)
        return;
    holdEnds_ = connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            return;
        // The hold ends at the first hide; showing the window again does not renew it. If a tray
        // has appeared meanwhile, the panel stays hidden until clicked.
        disconnect(holdEnds_);
        holder_ = nullptr;
        if (!tray_)
            showPanel();
    });
}

void StatusTray::togglePanel()
{
    if (!panel_)
        return;
    const auto at = now();
    // The second activation of one click (some hosts send two) changes nothing.
    if (clickedAt_ && at - *clickedAt_ < kSameClick)
        return;
    // Only a click that counts is stamped: after one at 0 ms, a repeat at 120 is dropped and one
    // at 310 counts. If the popup lost the focus and hid at 1000, a click at 1040 leaves it closed
    // and one at 1400 opens it.
    clickedAt_ = at;
    // A click on the icon first takes the focus from the open popup, which
    // hides it; that click means "close", not "open again".
    if (panel_->isVisible())
        panel_->hide();
    else if (!hiddenAt_ || at - *hiddenAt_ >= kSameClick)
        showPanel();
}

void StatusTray::closePopup()
{
    if (panel_ && tray_)
        panel_->hide();
}

// Rounded up so that a fractional height is not cut off: 412.3 gives 413.
void StatusTray::fitPanel() { fitHeight(*panel_, static_cast<int>(std::ceil(view_->implicitHeight()))); }

QPoint StatusTray::panelPosition(const QRect& icon, const QRect& area, const QSize& panel)
{
    // Centred on the icon, then held 4 pixels inside the area. For a 320x400 panel, a 24x24 icon
    // at (1000, 0) and the area (0, 24, 1920x1056), x is 1011 - 160 = 851 and y is max(27, 28) =
    // 28. The inner max keeps the clamp's bounds in order when the area is narrower than the
    // panel.
    int x = icon.center().x() - panel.width() / 2;
    x = std::clamp(x, area.left() + 4, std::max(area.left() + 4, area.right() - panel.width() - 4));
    const bool iconAtTop = icon.center().y() < area.center().y();
    int y = iconAtTop ? std::max(icon.bottom() + 4, area.top() + 4)
                      : std::min(icon.top() - 4, area.top() + area.height() - 4) - panel.height();
    // A panel too tall for the space above a bottom icon keeps its top edge on the screen.
    y = std::max(y, area.top() + 4);
    return {x, y};
}

void StatusTray::placePanel(bool atIcon)
{
    // A mere height change reuses the anchor; otherwise a popup placed at the pointer would jump
    // to wherever the pointer is now.
    if (atIcon || !anchor_.isValid()) {
        // At the icon when the tray tells where it is, else at the pointer.
        anchor_ = tray_->geometry();
        if (!anchor_.isValid())
            anchor_ = QRect(QCursor::pos(), QSize(1, 1));
    }
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The cap comes before the position, because it can change the panel's size, which the
    // position is worked out from.
    panel_->setProperty("maximumPanelHeight", area.height() - kPopupRoom);
    panel_->setPosition(panelPosition(anchor_, area, panel_->size()));
}

} // namespace tavro

/*
 * Ties a QML panel window to an optional tray icon. Status changes from the bridge and scheme
 * changes from Appearance redraw the icon; clicks on it toggle the panel, which is placed beside
 * it. Without a tray icon the same panel is shown as a plain window. The panel may fail to load,
 * so code that uses it checks panel_ first.
 */
#include "StatusTray.h"

#include "AppModelBridge.h"
#include "Appearance.h"
#include "QmlSetup.h"
#include "Symbols.h"
#include "state/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

namespace tavro {

StatusTray::StatusTray(AppModelBridge& bridge, QQmlEngine& engine, bool useTray, QObject* parent)
    : QObject(parent), bridge_(bridge), engine_(engine)
{
    QQmlComponent component(&engine, viewUrl(QStringLiteral("PanelWindow")));
    QObject* object =
        component.createWithInitialProperties({{"popup", useTray}, {"bridge", QVariant::fromValue(&bridge_)}});
    panel_ = qobject_cast<QQuickWindow*>(object);
    if (!panel_) {
        logError("Couldn't make the menu-bar panel: " + component.errorString().toStdString());
        // Reached with a null object or with a root that isn't a window; nobody else owns it.
        delete object;
    }

    if (panel_) {
        connect(panel_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                hiddenAt_.start();
        });
        // A card that comes or goes changes the height: the popup keeps its
        // edge at the icon (a bottom tray, its bottom edge).
        connect(panel_, &QWindow::heightChanged, this, [this] {
            if (tray_ && panel_->isVisible())
                placePanel(false);
        });
    }

    // For tray hosts that send no clicks.
    menu_ = std::make_unique<QMenu>();
    const auto tr = [](const char* text) { return QCoreApplication::translate("MenuBarView", text); };
    menu_->addAction(tr("Open Tavro"), this, [this] { bridge_.triggerMenuRow("open"); });
    menu_->addAction(tr("Settings\u2026"), this, [this] { bridge_.triggerMenuRow("settings"); });
    menu_->addSeparator();
    menu_->addAction(tr("Quit Tavro"), this, [this] { bridge_.triggerMenuRow("quit"); });

    connect(&bridge_, &AppModelBridge::statusChanged, this, &StatusTray::updateIcon);
    connect(&Appearance::of(engine_), &Appearance::darkChanged, this, &StatusTray::drawIcon);
    // Sets iconSymbol_ before a tray exists, so the drawIcon() call in setTrayShown() has a symbol
    // to draw.
    updateIcon();
    if (useTray)
        setTrayShown(true);
}

StatusTray::~StatusTray()
{
    // The icon goes before the menu it points to: the tray doesn't own its context menu, and by
    // declaration order menu_ would be destroyed first. The panel is deleted here while the
    // members its hide handler uses still exist.
    tray_.reset();
    delete panel_.data();
}

void StatusTray::setTrayShown(bool shown)
{
    // Asking for no tray when there is none returns here, without showing the panel.
    if (shown == hasTrayIcon())
        return;
    if (panel_) {
        // Hidden before the popup property changes; with a tray the panel then stays hidden until
        // a click.
        panel_->hide();
        panel_->setProperty("popup", shown);
    }
    if (!shown) {
        tray_.reset();
        showPanel();
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePanel();
    });
    drawIcon();
    tray_->show();
}

QColor StatusTray::iconColor() const
{
    // The panel the icon sits on follows the desktop's scheme.
    return Appearance::of(engine_).dark() ? QColor(0xf5, 0xf5, 0xf7) : QColor(0x1d, 0x1d, 0x1f);
}

QString StatusTray::toolTip() const
{
    return QStringLiteral("Tavro \u2014 ") + bridge_.statusTitle();
}

void StatusTray::updateIcon()
{
    // The tooltip is set before the comparison because the status title can change while the
    // symbol stays the same.
    const QString symbol = bridge_.menuBarSymbol();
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
    tray_->setIcon(symbolIcon(iconSymbol_, iconColor()));
    tray_->setToolTip(toolTip());
}

void StatusTray::showPanel()
{
    if (!panel_)
        return;
    if (tray_) {
        placePanel(true);
    } else if (QScreen* screen = panel_->screen()) {
        // Room for the window's title bar and frame.
        panel_->setProperty("maximumPanelHeight", std::max(200, screen->availableGeometry().height() - 48));
    }
    panel_->show();
    panel_->raise();
    panel_->requestActivate();
}

// If the popup hides as the click lands and the activation comes 80 ms later, it stays closed; a
// click 500 ms later opens it. hiddenAt_ restarts on every hide, and is invalid until the first.
void StatusTray::togglePanel()
{
    if (!panel_)
        return;
    // A click on the icon first takes the focus from the open popup, which
    // hides it; that click means "close", not "open again".
    if (panel_->isVisible())
        panel_->hide();
    else if (!hiddenAt_.isValid() || hiddenAt_.elapsed() > 300)
        showPanel();
}

// A 24x24 icon at (1000, 0) over a free area of 1440x875 at (0, 25) puts a 320x400 panel at (851,
// 29): centred on the icon, then kept 4 pixels inside the area.
QPoint StatusTray::panelPosition(const QRect& icon, const QRect& area, const QSize& panel)
{
    int x = icon.center().x() - panel.width() / 2;
    // The inner max keeps the upper bound from falling below the lower one when the panel is wider
    // than the area, which std::clamp doesn't allow.
    x = std::clamp(x, area.left() + 4, std::max(area.left() + 4, area.right() - panel.width() - 4));
    const bool iconAtTop = icon.center().y() < area.center().y();
    int y = iconAtTop ? std::max(icon.bottom() + 4, area.top() + 4)
                      : std::min(icon.top() - 4, area.top() + area.height() - 4) - panel.height();
    // A panel too tall for the area keeps its top edge visible and overflows at the bottom.
    y = std::max(y, area.top() + 4);
    return {x, y};
}

// Needs both tray_ and panel_, which the callers check. With atIcon false, a height change reuses
// anchor_, so the popup doesn't jump to a pointer that has moved since.
void StatusTray::placePanel(bool atIcon)
{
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
    // Leaves the 4 pixel margin above and below. Set before the size is read, so a height change
    // it causes is already counted.
    panel_->setProperty("maximumPanelHeight", area.height() - 8);
    panel_->setPosition(panelPosition(anchor_, area, panel_->size()));
}

} // namespace tavro

import QtQuick
import QtQuick.Window
import Tavro

// The window of the menu-bar panel: a frameless popup at the tray icon; a
// small titled window the compositor places where the app cannot place its
// own (Wayland); an ordinary window where the desktop has no tray. The app
// caps its height at the screen's (maximumPanelHeight) and keeps it as tall
// as the view (StatusTray).
Window {
    id: window
    required property AppModelBridge bridge
    property bool popup: true
    // Whether the app can put the popup at the icon itself.
    property bool placed: true
    property real maximumPanelHeight: 1e9

    // Told apart from the main window, "Tavro", in a taskbar and by a screen reader.
    title: qsTr("Tavro Status")
    flags: !popup ? Qt.Window
                  : placed ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint) : Qt.Dialog
    width: 320
    minimumWidth: 320
    maximumWidth: 320
    color: Theme.window

    onActiveChanged: if (popup && !active) hide()

    // Escape closes the popup, as any popup of the desktop.
    Shortcut {
        sequence: "Escape"
        enabled: window.popup
        onActivated: window.hide()
    }

    MenuBarView {
        id: view
        objectName: "menuBarView"
        bridge: window.bridge
        focus: true
        width: parent.width
        maximumHeight: window.maximumPanelHeight
    }
    Rectangle {
        visible: window.popup && window.placed
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.panelBorder
    }
}

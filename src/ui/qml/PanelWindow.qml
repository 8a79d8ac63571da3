import QtQuick
import QtQuick.Window
import Tavro

// The window of the menu-bar panel: a frameless popup at the tray icon, or
// an ordinary window where the desktop has no tray. The app caps its height
// at the screen's (maximumPanelHeight).
Window {
    id: window
    required property AppModelBridge bridge
    property bool popup: true
    property real maximumPanelHeight: 1e9

    title: qsTr("Tavro")
    flags: popup ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint) : Qt.Window
    width: 320
    height: view.implicitHeight
    minimumWidth: 320
    maximumWidth: 320
    minimumHeight: view.implicitHeight
    maximumHeight: view.implicitHeight
    color: Theme.window

    onActiveChanged: if (popup && !active) hide()
    onVisibleChanged: bridge.setPanelShown(visible)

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
        visible: window.popup
        anchors.fill: parent
        color: "transparent"
        border.color: Theme.panelBorder
    }
}

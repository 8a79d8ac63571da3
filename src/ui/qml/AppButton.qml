import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A push button in two weights: the default bordered one and the prominent,
// accent-filled one; small or regular. A destructive one has a red title.
Button {
    id: root
    property bool prominent: false
    property bool small: false
    property string symbol
    property bool destructive: false

    readonly property color foreground: prominent ? Theme.textOnAccent : destructive ? Theme.red : Theme.text

    implicitHeight: small ? 24 : 30
    leftPadding: small ? 10 : 14
    rightPadding: small ? 10 : 14
    topPadding: 0
    bottomPadding: 0
    font.pointSize: small ? Theme.callout : Theme.body
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    // Set by hand: Qt 6.4 names a button by its text only after the text changes.
    Accessible.name: text
    // Space presses any button; Return too when it has the focus.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    // A page's default button: the page hands it the Return keys nothing
    // else took, Keys.onReturnPressed: (event) => button.activate(event).
    function activate(event: KeyEvent) {
        event.accepted = visible && enabled
        if (event.accepted)
            clicked()
    }

    // Centred, also when the button is stretched.
    contentItem: RowLayout {
        spacing: 0
        Item { Layout.fillWidth: true }
        Symbol {
            visible: root.symbol !== ""
            name: root.symbol
            color: root.foreground
            size: root.small ? 13 : 15
            Layout.rightMargin: 6
        }
        Text {
            text: root.text
            font: root.font
            color: root.foreground
        }
        Item { Layout.fillWidth: true }
    }

    background: Rectangle {
        radius: root.small ? 6 : 7
        color: root.prominent ? (root.down ? Qt.darker(Theme.accentFill, 1.15) : root.hovered ? Qt.lighter(Theme.accentFill, 1.15) : Theme.accentFill)
                              : (root.down ? Theme.controlPressed : root.hovered ? Theme.controlHover : Theme.control)
        border.color: root.prominent ? Qt.darker(Theme.accentFill, 1.1) : Theme.controlBorder
        border.width: 1
        FocusRing {
            shown: root.visualFocus
            cornerRadius: root.small ? 6 : 7
        }
    }
}

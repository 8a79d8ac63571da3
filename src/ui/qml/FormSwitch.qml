import QtQuick
import QtQuick.Controls.Basic

// An on/off switch in the app's colours, for the trailing side of a form row.
// Give it the row's label as its Accessible.name.
Switch {
    id: root
    padding: 0
    spacing: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Basic sizes a switch by its text; this one has none.
    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding

    indicator: Rectangle {
        implicitWidth: 36
        implicitHeight: 20
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: height / 2
        color: root.checked ? Theme.accent : Theme.track
        border.color: root.checked ? Theme.accent : Theme.controlBorder
        border.width: 1
        opacity: root.enabled ? 1 : 0.45

        Rectangle {
            x: root.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            color: Theme.textOnAccent
            border.color: Theme.controlBorder
            border.width: root.checked ? 0 : 1
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        FocusRing {
            shown: root.visualFocus
            cornerRadius: parent.radius
        }
    }
    contentItem: Item {}
}

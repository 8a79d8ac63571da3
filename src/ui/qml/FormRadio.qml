import QtQuick
import QtQuick.Controls.Basic

// One choice of a group of radio buttons in the app's colours.
RadioButton {
    id: root
    font.pointSize: Theme.body
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 2
    spacing: 8
    Accessible.name: text

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: width / 2
        color: root.checked ? Theme.accent : Theme.control
        border.color: root.checked ? Theme.accent : Theme.controlBorder
        border.width: 1

        Rectangle {
            anchors.centerIn: parent
            visible: root.checked
            width: 6
            height: 6
            radius: 3
            color: Theme.textOnAccent
        }
        FocusRing {
            shown: root.visualFocus
            cornerRadius: parent.radius
        }
    }
    contentItem: Label {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
    }
}

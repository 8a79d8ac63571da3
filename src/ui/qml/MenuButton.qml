import QtQuick
import QtQuick.Controls.Basic

// A full-width row of the panel's menu, highlighted under the pointer.
AbstractButton {
    id: root
    property string symbol

    hoverEnabled: true
    topPadding: 5
    bottomPadding: 5
    leftPadding: 8
    rightPadding: 8
    font.pointSize: Theme.body
    opacity: enabled ? 1 : 0.4
    Accessible.name: text
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: Row {
        spacing: 8
        Symbol {
            name: root.symbol
            color: Theme.text
            size: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.text
            font: root.font
            color: Theme.text
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 6
        color: root.hovered && root.enabled ? Theme.hover : "transparent"
        FocusRing {
            shown: root.visualFocus
            cornerRadius: 6
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic

// A button that shows only a symbol. Its help text is its tooltip and what a
// screen reader says for it.
AbstractButton {
    id: root
    property string symbol
    property string help
    property real symbolSize: 12

    hoverEnabled: true
    padding: 3
    Accessible.name: help
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: Symbol {
        name: root.symbol
        color: root.hovered ? Theme.text : Theme.secondary
        size: root.symbolSize
    }
    AppToolTip {
        shown: root.hovered
        text: root.help
    }
    background: Rectangle {
        radius: 4
        color: root.hovered ? Theme.hover : "transparent"
        FocusRing {
            shown: root.visualFocus
            cornerRadius: 4
        }
    }
}

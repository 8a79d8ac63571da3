import QtQuick
import QtQuick.Controls.Basic

// A tooltip in the app's look, laid over the item it explains, so it hides
// no other content: put it inside that item and bind shown to its hover.
// A longer text wraps between words only ("Wi-Fi" stays whole).
ToolTip {
    id: root
    property bool shown: false

    visible: shown && text !== ""
    delay: 500
    // The panel is 320 wide; a caller may allow less.
    property real widest: 300
    x: 0
    y: parent ? (parent.height - height) / 2 : 0
    width: Math.min(implicitWidth, widest)
    leftPadding: 7
    rightPadding: 7
    topPadding: 4
    bottomPadding: 4
    font.pointSize: Theme.caption

    contentItem: Text {
        objectName: "toolTipText"
        text: Theme.keepWordsWhole(root.text)
        font: root.font
        color: Theme.text
        wrapMode: Text.WordWrap
    }
    background: Rectangle {
        radius: 5
        color: Theme.tooltip
        border.color: Theme.tooltipBorder
        border.width: 1
    }
}

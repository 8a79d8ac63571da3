import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// One row of a form: its label leading, its value trailing. The value is the
// row's child (a text, a field, a control); a value that asks to fill the
// width (fillValue) gets all the room beside the label. A row with help shows
// it as a tooltip while the pointer is anywhere on the row, laid over the
// row's leading side so the value stays in sight.
Item {
    id: root
    property string label
    default property alias value: valueRow.data
    property bool fillValue: false
    property string help

    implicitWidth: labelText.implicitWidth + 16 + valueRow.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueRow.implicitHeight) + 16
    Layout.fillWidth: true

    Label {
        id: labelText
        objectName: "labeledRowLabel"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font.pointSize: Theme.body
        color: Theme.text
    }
    HoverHandler { id: hover }
    AppToolTip {
        objectName: "rowHelp"
        shown: hover.hovered
        text: root.help
        widest: Math.min(300, root.width - valueRow.width - 16)
    }
    RowLayout {
        id: valueRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        readonly property real room: Math.max(root.width - labelText.implicitWidth - 16, 0)
        width: root.fillValue ? room : Math.min(implicitWidth, room)
        spacing: 8
        layoutDirection: Qt.LeftToRight
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// A group of form rows on a rounded card, with an optional header above it
// and an optional footer below. The rows are the section's children; a thin
// separator runs between each two shown rows.
ColumnLayout {
    id: root
    property string header
    property string footer
    default property alias rows: rowColumn.data

    spacing: 6
    Layout.fillWidth: true

    Label {
        objectName: "formSectionHeader"
        visible: root.header !== ""
        text: root.header
        font.pointSize: Theme.subheadline
        font.weight: Font.DemiBold
        color: Theme.secondary
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        id: card
        radius: 10
        color: Theme.card
        border.color: Theme.cardBorder
        border.width: 1
        implicitHeight: rowColumn.implicitHeight
        Layout.fillWidth: true

        ColumnLayout {
            id: rowColumn
            x: 14
            width: card.width - 28
            spacing: 0
        }
        Repeater {
            model: Math.max(rowColumn.visibleChildren.length - 1, 0)
            delegate: Rectangle {
                required property int index
                x: rowColumn.x
                y: rowColumn.visibleChildren[index + 1] ? rowColumn.visibleChildren[index + 1].y : 0
                width: rowColumn.width
                height: 1
                color: Theme.separator
            }
        }
    }

    Label {
        objectName: "formSectionFooter"
        visible: root.footer !== ""
        text: root.footer
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
    }
}

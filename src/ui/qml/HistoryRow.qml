import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// One finished sync: a disclosure row whose chevron turns as it opens; the
// files of the sync follow it in the list as rows of their own.
AbstractButton {
    id: root
    property string timeText
    property string countText
    // The whole detail line for a screen reader; shown as the name, shortened
    // when the row is narrow, and the figures after it, always whole.
    property string detailText
    property string detailName
    property string detailFigures
    property string bytesText
    property bool expanded: false

    implicitHeight: Math.max(implicitContentHeight, 28) + 14
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: root.timeText + ", " + root.countText + ", " + root.detailText + ", " + root.bytesText
    Accessible.description: root.expanded ? qsTr("Open") : qsTr("Closed")
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onRightPressed: if (!root.expanded) root.clicked()
    Keys.onLeftPressed: if (root.expanded) root.clicked()

    // The detail line, laid out by hand: it asks for no room of its own, and
    // the name gives way to the figures when the row is narrow.
    component DetailLine: Item {
        id: line
        property string name
        property string figures
        implicitHeight: figuresText.implicitHeight
        NameLabel {
            id: nameText
            objectName: "historyDetailName"
            width: Math.max(0, Math.min(implicitWidth, line.width - figuresText.implicitWidth))
            text: line.name
            font.pointSize: Theme.caption
            color: Theme.secondary
        }
        Label {
            id: figuresText
            objectName: "historyDetailFigures"
            x: nameText.width
            visible: line.figures !== ""
            text: line.figures
            font.pointSize: Theme.caption
            color: Theme.secondary
        }
    }

    background: Rectangle {
        radius: 6
        color: root.hovered ? Theme.hover : "transparent"
        FocusRing {
            shown: root.visualFocus
            cornerRadius: 6
        }
    }

    contentItem: RowLayout {
        spacing: 8
        Symbol {
            objectName: "historyChevron"
            name: "chevron.right"
            size: 11
            color: Theme.secondary
            rotation: root.expanded ? 90 : 0
            Behavior on rotation {
                NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
            }
        }
        Label {
            text: root.timeText
            font.pointSize: Theme.body
            color: Theme.text
            Layout.preferredWidth: 64
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "historyCount"
                text: root.countText
                font.pointSize: Theme.body
                color: Theme.text
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            DetailLine {
                objectName: "historyDetail"
                name: root.detailName
                figures: root.detailFigures
                Layout.fillWidth: true
            }
        }
        Label {
            text: root.bytesText
            font.pointSize: Theme.body
            color: Theme.secondary
        }
    }
}

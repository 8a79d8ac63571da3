import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// What a page shows when it has nothing to show: a large symbol, a title and
// an optional description, centred.
Item {
    id: root
    property string symbol
    property string title
    property string description

    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 380)
        spacing: 8

        Symbol {
            name: root.symbol
            size: 44
            color: Theme.secondary
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 6
        }
        Label {
            objectName: "unavailableTitle"
            text: root.title
            font.pointSize: Theme.title2
            font.weight: Font.Bold
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "unavailableDescription"
            visible: root.description !== ""
            text: root.description
            font.pointSize: Theme.body
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}

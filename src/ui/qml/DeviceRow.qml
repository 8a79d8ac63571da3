import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One paired phone: icon, name, status line and a green dot while it is reachable.
RowLayout {
    id: root
    property string name
    property string subtitle
    property bool connected: false
    property bool showDot: false

    spacing: 12

    Item {
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        Symbol {
            anchors.centerIn: parent
            name: "smartphone"
            size: 24
            color: root.connected ? Theme.accent : Theme.secondary
        }
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        NameLabel {
            objectName: "deviceName"
            text: root.name
            font.pointSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.text
            Layout.fillWidth: true
        }
        Label {
            objectName: "deviceSubtitle"
            text: root.subtitle
            font.pointSize: Theme.subheadline
            color: Theme.secondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    Rectangle {
        objectName: "deviceDot"
        visible: root.showDot
        Layout.preferredWidth: 8
        Layout.preferredHeight: 8
        radius: 4
        color: Theme.green
        Accessible.role: Accessible.Indicator
        Accessible.name: qsTr("Reachable")
    }
}

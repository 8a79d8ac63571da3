import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// One total of the Overview: a symbol, the figure and what it counts.
Rectangle {
    id: root
    property string value
    property string label
    property string symbol

    implicitWidth: 150
    implicitHeight: 110
    radius: 18
    color: Theme.card
    border.color: Theme.cardBorder
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label + ": " + root.value

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Symbol {
            name: root.symbol
            size: 18
            color: Theme.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "statValue"
            text: root.value
            font.pointSize: Theme.title2
            font.weight: Font.Bold
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            Layout.fillWidth: true
            // The tile reads as one: "Photos: 1,234".
            Accessible.ignored: true
        }
        Label {
            text: root.label
            font.pointSize: Theme.caption
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            // The tile reads as one: "Photos: 1,234".
            Accessible.ignored: true
        }
    }
}

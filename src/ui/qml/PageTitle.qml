import QtQuick
import QtQuick.Layouts
import Tavro

// The title at the top of a page of the main window, over a thin line.
Rectangle {
    id: root
    property string text

    implicitHeight: 52
    color: Theme.window
    Layout.fillWidth: true

    // A phone's page is titled with its name, which may be long.
    NameLabel {
        objectName: "pageTitle"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        font.pointSize: Theme.title3
        font.weight: Font.Bold
        color: Theme.text
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.separator
    }
}

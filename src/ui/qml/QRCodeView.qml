pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window

// The pairing code on a white rounded card, or a spinner while there is none.
Item {
    id: root
    property string source

    implicitWidth: 220
    implicitHeight: 220

    // A soft shadow below the card, drawn in rings.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            x: -index * 2
            y: 4 - index * 2 + 2
            width: root.width + index * 4
            height: root.height + index * 4
            radius: 20 + index * 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(Theme.shadow.r, Theme.shadow.g, Theme.shadow.b, Theme.shadow.a * (1 - index / 7))
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Theme.codeBackground
        border.color: Theme.codeBorder
    }
    Image {
        id: code
        objectName: "qrImage"
        anchors.fill: parent
        anchors.margins: 14
        source: root.source
        sourceSize.width: Math.round(width * Screen.devicePixelRatio)
        sourceSize.height: Math.round(height * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectFit
        smooth: false
        cache: false
        visible: status === Image.Ready
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Pairing code")
    }
    Spinner {
        objectName: "qrSpinner"
        color: Theme.codeSpinner
        trackColor: Theme.codeTrack
        anchors.centerIn: parent
        visible: code.status !== Image.Ready
    }
}

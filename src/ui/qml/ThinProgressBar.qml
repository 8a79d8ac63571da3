import QtQuick

// A determinate progress bar: value of total.
Item {
    id: root
    property real value: 0
    property real total: 1
    readonly property real fraction: total > 0 ? Math.max(0, Math.min(1, value / total)) : 0

    implicitHeight: 6
    implicitWidth: 200

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.track
    }
    Rectangle {
        width: Math.max(height, parent.width * root.fraction)
        height: parent.height
        radius: height / 2
        color: Theme.accent
        visible: root.fraction > 0
    }
}

import QtQuick

// The overall sync status as a round tinted badge; the symbol turns while syncing.
// The caller hands the status with its symbol, colour role and title (what a
// screen reader says for the badge).
Item {
    id: root
    property int status: 0
    property string title
    property string symbol
    property string colorRole
    property real size: 40
    readonly property bool syncing: status === 2
    readonly property color tint: Theme.roleColor(colorRole)

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.15)
        border.color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.25)
        border.width: 1
    }
    Symbol {
        id: symbol
        objectName: "badgeSymbol"
        anchors.centerIn: parent
        name: root.symbol
        description: root.title
        color: root.tint
        size: root.size * 0.5

        SteadyTurn {
            target: symbol
            period: 1600
            running: root.syncing
        }
        // A stopped turn leaves the symbol upright.
        Connections {
            target: root
            function onSyncingChanged() { if (!root.syncing) symbol.rotation = 0 }
        }
    }
}

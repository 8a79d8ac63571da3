import QtQuick

// A translucent rounded card with a thin border, padded 12 points.
Rectangle {
    id: root
    default property alias content: column.data
    property alias spacing: column.spacing
    property real padding: 12

    radius: 14
    color: Theme.card
    border.color: Theme.cardBorder
    border.width: 1
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    Column {
        id: column
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        spacing: 8
    }
}

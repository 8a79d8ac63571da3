import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One settings tab's form: its sections in a column that scrolls when the
// window is too short for them.
Flickable {
    id: root
    default property alias sections: column.data

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 40
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: PageScrollBar {}

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: root.width - 40
        spacing: 18
    }
}

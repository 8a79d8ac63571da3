import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A phone's live transfer: the largest upload with its bar, and the plan.
ColumnLayout {
    id: root
    property var progress: ({})

    spacing: 6

    // Anchored, not laid out: a row layout hidden between one file and the
    // next can keep the size's old width of nothing, and the size then runs
    // out of the card instead of the name being cut.
    Item {
        visible: !!root.progress.hasCurrent
        Layout.fillWidth: true
        implicitHeight: Math.max(uploadName.implicitHeight, uploadSize.implicitHeight)
        NameLabel {
            id: uploadName
            objectName: "uploadName"
            anchors.left: parent.left
            anchors.right: uploadSize.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: root.progress.name || ""
            font.pointSize: Theme.callout
            color: Theme.text
            elide: Text.ElideMiddle
        }
        Label {
            id: uploadSize
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.progress.sizeText || ""
            font.pointSize: Theme.callout
            color: Theme.secondary
        }
    }
    ThinProgressBar {
        visible: !!root.progress.hasCurrent
        value: root.progress.value || 0
        total: root.progress.total || 1
        Layout.fillWidth: true
    }
    RowLayout {
        visible: !!root.progress.hasCurrent
        Layout.fillWidth: true
        Label {
            text: root.progress.bytesText || ""
            font.pointSize: Theme.caption
            color: Theme.secondary
        }
        Item { Layout.fillWidth: true }
        Label {
            visible: text !== ""
            text: root.progress.speedText || ""
            font.pointSize: Theme.caption
            color: Theme.secondary
        }
    }
    Label {
        visible: text !== ""
        text: root.progress.atOnceText || ""
        font.pointSize: Theme.caption
        color: Theme.secondary
    }
    Label {
        visible: text !== ""
        text: root.progress.planText || ""
        font.pointSize: Theme.caption
        color: Theme.secondary
    }
}

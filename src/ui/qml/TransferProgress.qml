import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A phone's live transfer: the largest upload with its bar, and the plan.
ColumnLayout {
    id: root
    property var progress: ({})

    spacing: 6

    RowLayout {
        visible: !!root.progress.hasCurrent
        Layout.fillWidth: true
        NameLabel {
            objectName: "uploadName"
            text: root.progress.name || ""
            font.pointSize: Theme.callout
            color: Theme.text
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Label {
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

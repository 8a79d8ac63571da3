pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The files of the transfers running now, one phone after another, newest
// first, each with its progress or outcome.
ColumnLayout {
    id: root
    required property AppModelBridge bridge

    spacing: 0

    // Followed only while shown: behind another page, a sync of many small
    // files would rebuild the rows, and their delegates, for nobody.
    QueueModel {
        id: queue
        bridge: root.visible ? root.bridge : null
    }

    PageTitle {
        text: qsTr("Transfer Queue")
    }

    ContentUnavailableView {
        objectName: "nothingSyncing"
        visible: queue.count === 0
        symbol: "checkmark.circle"
        title: qsTr("Nothing Syncing")
        description: qsTr("Files appear here while a phone is sending them.")
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    ListView {
        id: list
        objectName: "queueList"
        visible: queue.count > 0
        model: queue
        clip: true
        topMargin: 8
        bottomMargin: 8
        leftMargin: 16
        rightMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical: PageScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Transfer Queue")
        // The newest file, added on top, is read first.
        ReadingOrder { target: list.contentItem }

        delegate: Item {
            id: row
            objectName: "queueRow"
            required property int index
            required property string name
            required property string symbol
            required property string state
            required property string percentText
            required property string message
            readonly property bool failed: state === "failed"
            width: list.width - list.leftMargin - list.rightMargin
            // A failure is read whole, wrapped under the file's name.
            implicitHeight: failed ? line.height + failure.implicitHeight + 8 : line.height
            Accessible.role: Accessible.ListItem
            Accessible.name: row.name + ", " + (row.state === "transferring" ? row.percentText
                                                : row.state === "done" ? qsTr("Done") : row.message)

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.separator
                visible: row.index < queue.count - 1
            }
            RowLayout {
                id: line
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 4
                anchors.rightMargin: 4
                height: 34
                spacing: 10
                Symbol {
                    id: fileSymbol
                    name: row.symbol
                    size: 16
                    color: Theme.secondary
                }
                Label {
                    id: fileName
                    objectName: "queueName"
                    text: row.name
                    font.pointSize: Theme.body
                    color: Theme.text
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "queuePercent"
                    visible: row.state === "transferring"
                    text: row.percentText
                    font.pointSize: Theme.body
                    color: Theme.text
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 44
                }
                Label {
                    objectName: "queueDuplicate"
                    visible: row.state === "duplicate"
                    text: row.message
                    font.pointSize: Theme.body
                    color: Theme.secondary
                }
                Symbol {
                    objectName: "queueDone"
                    visible: row.state === "done"
                    name: "checkmark.circle.fill"
                    size: 16
                    color: Theme.green
                }
            }
            RowLayout {
                id: failure
                objectName: "queueFailed"
                visible: row.failed
                anchors.top: line.bottom
                anchors.topMargin: -4
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: line.anchors.leftMargin + fileSymbol.width + line.spacing
                anchors.rightMargin: line.anchors.rightMargin
                spacing: 5
                Symbol {
                    name: "exclamationmark.triangle.fill"
                    size: 14
                    color: Theme.orange
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                }
                Label {
                    objectName: "queueMessage"
                    text: row.message
                    font.pointSize: Theme.callout
                    color: Theme.orange
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true

                    HoverHandler { id: messageHover }
                    AppToolTip {
                        shown: messageHover.hovered
                        text: row.message
                    }
                }
            }
        }
    }
}

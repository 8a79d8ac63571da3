pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// Every finished sync, by day, newest first; a sync opens to list its files.
ColumnLayout {
    id: root
    required property AppModelBridge bridge

    spacing: 0

    HistoryModel {
        id: history
        bridge: root.bridge
    }
    // "Today" becomes "Yesterday" at midnight.
    RelativeTimesTicker {
        bridge: root.bridge
        running: root.visible
        onTick: history.refresh()
    }

    PageTitle {
        text: qsTr("History")
    }

    ContentUnavailableView {
        objectName: "noHistory"
        visible: history.empty
        symbol: "clock"
        title: qsTr("No History Yet")
        description: qsTr("Synced photos and videos will be listed here.")
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    ListView {
        id: list
        objectName: "historyList"
        visible: !history.empty
        // A page shown again starts with every sync closed.
        onVisibleChanged: if (!visible) history.collapseAll()
        model: history
        clip: true
        focus: true
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 12
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.fillHeight: true
        ScrollBar.vertical: PageScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: qsTr("History")
        // A new sync's day title is read before the rows under it.
        ReadingOrder { target: list.contentItem }

        delegate: Column {
            id: row
            required property int index
            required property string kind
            required property string dayTitle
            required property bool firstOfDay
            required property string timeText
            required property string countText
            required property string detailText
            required property string detailName
            required property string detailFigures
            required property string bytesText
            required property bool expanded
            required property string name
            required property string symbol
            required property string sizeText
            required property string filePath
            width: list.width - list.leftMargin - list.rightMargin

            Text {
                objectName: "historyDay"
                visible: row.firstOfDay
                width: parent.width
                topPadding: 16
                bottomPadding: 4
                leftPadding: 6
                text: row.dayTitle
                font.pointSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.secondary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            HistoryRow {
                objectName: "historyRow"
                visible: row.kind === "sync"
                width: parent.width
                timeText: row.timeText
                countText: row.countText
                detailText: row.detailText
                detailName: row.detailName
                detailFigures: row.detailFigures
                bytesText: row.bytesText
                expanded: row.expanded
                onClicked: history.toggle(row.index)
            }
            Item {
                objectName: "historyFile"
                visible: row.kind === "file"
                width: parent.width
                height: 28
                Accessible.role: Accessible.ListItem
                Accessible.name: row.name + ", " + row.sizeText
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 96
                    anchors.rightMargin: 4
                    spacing: 8
                    Symbol {
                        name: row.symbol
                        size: 14
                        color: Theme.secondary
                    }
                    Text {
                        text: row.name
                        font.pointSize: Theme.callout
                        color: Theme.text
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    Text {
                        text: row.sizeText
                        font.pointSize: Theme.callout
                        color: Theme.secondary
                        Accessible.ignored: true
                    }
                    // The button's place stays, so the sizes line up.
                    Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        IconButton {
                            objectName: "revealFile"
                            anchors.centerIn: parent
                            visible: row.filePath !== ""
                            symbol: "folder"
                            symbolSize: 14
                            help: qsTr("Show in Finder")
                            onClicked: history.reveal(row.index)
                        }
                    }
                }
            }
            Label {
                objectName: "historyNoFiles"
                visible: row.kind === "noFiles"
                width: parent.width
                leftPadding: 96
                topPadding: 4
                bottomPadding: 6
                text: row.name
                font.pointSize: Theme.callout
                color: Theme.secondary
                wrapMode: Text.WordWrap
            }
        }
    }
}

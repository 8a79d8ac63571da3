pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The first page of the main window: the sync status, the totals, one card
// per phone with its live transfer, the USB phones, and the two buttons.
ColumnLayout {
    id: root
    required property AppModelBridge bridge
    signal connectPressed()

    spacing: 0

    OverviewPresenter {
        id: overview
        bridge: root.bridge
    }
    RelativeTimesTicker {
        bridge: root.bridge
        running: root.visible
        onTick: overview.refresh()
    }

    PageTitle {
        text: qsTr("Overview")
    }

    ScrollView {
        id: scroll
        objectName: "overviewScroll"
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth
        ScrollBar.vertical: PageScrollBar {
            parent: scroll
            x: scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 28

            // Header
            ColumnLayout {
                spacing: 12
                Layout.topMargin: 24 + 24
                Layout.alignment: Qt.AlignHCenter
                StatusBadge {
                    objectName: "overviewBadge"
                    status: root.bridge.status
                    symbol: root.bridge.badgeSymbol(root.bridge.status)
                    colorRole: root.bridge.badgeColorRole(root.bridge.status)
                    size: 88
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "overviewStatus"
                    text: root.bridge.statusTitle
                    font.pointSize: Theme.title
                    font.weight: Font.Bold
                    color: Theme.text
                    horizontalAlignment: Text.AlignHCenter
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "overviewLastSync"
                    visible: text !== ""
                    text: overview.lastSyncText
                    font.pointSize: Theme.body
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
            }

            AppButton {
                objectName: "overviewConnect"
                visible: !root.bridge.hasDevices
                text: qsTr("Connect Android Phone\u2026")
                prominent: true
                // The large size
                implicitHeight: 38
                leftPadding: 22
                rightPadding: 22
                font.pointSize: Theme.title3
                Layout.alignment: Qt.AlignHCenter
                onClicked: root.connectPressed()
            }

            // Totals
            RowLayout {
                visible: root.bridge.hasDevices
                spacing: 16
                Layout.alignment: Qt.AlignHCenter
                StatTile {
                    objectName: "photosTile"
                    value: overview.photosText
                    label: qsTr("Photos")
                    symbol: "photo"
                }
                StatTile {
                    objectName: "videosTile"
                    value: overview.videosText
                    label: qsTr("Videos")
                    symbol: "video"
                }
                StatTile {
                    objectName: "transferredTile"
                    value: overview.transferredText
                    label: qsTr("Transferred")
                    symbol: "arrow.down.circle"
                }
            }

            // Phones
            ColumnLayout {
                visible: root.bridge.hasDevices
                spacing: 10
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 520
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                PageList {
                    id: cards
                    objectName: "overviewCards"
                    page: scroll.contentItem as Flickable
                    model: root.bridge.deviceCards
                    spacing: 10
                    Layout.fillWidth: true
                    delegate: GlassCard {
                        id: card
                        objectName: "overviewDeviceCard"
                        required property string name
                        required property string subtitle
                        required property bool connected
                        required property bool showDot
                        required property bool busy
                        required property var progress
                        width: cards.width
                        radius: 18
                        padding: 16
                        spacing: 10
                        DeviceRow {
                            width: parent.width
                            name: card.name
                            subtitle: card.subtitle
                            connected: card.connected
                            showDot: card.showDot
                        }
                        TransferProgress {
                            visible: card.busy
                            width: parent.width
                            progress: card.progress
                        }
                    }
                }
            }

            // Phones attached by USB, while a phone is paired
            ColumnLayout {
                visible: root.bridge.hasDevices && root.bridge.usbCards.count > 0
                spacing: 10
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 520
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Repeater {
                    model: root.bridge.usbCards
                    delegate: USBPhoneCard {
                        objectName: "overviewUSBCard"
                        bridge: root.bridge
                        radius: 18
                        padding: 16
                    }
                }
            }

            RowLayout {
                visible: root.bridge.hasDevices
                spacing: 8
                Layout.alignment: Qt.AlignHCenter
                AppButton {
                    objectName: "openPhotos"
                    text: qsTr("Open Photos")
                    onClicked: root.bridge.triggerMenuRow("photos")
                }
                AppButton {
                    objectName: "showFolder"
                    text: qsTr("Show Folder")
                    onClicked: overview.showFolder()
                }
            }

            Label {
                id: footer
                objectName: "overviewFooter"
                readonly property string words: qsTr("Photos sync automatically whenever your phone and Mac are on the same Wi-Fi. Tap **Sync Now** in the Android app to sync right away.")
                visible: root.bridge.hasDevices
                text: Theme.keepWordsWhole(words)
                textFormat: Text.MarkdownText
                font.pointSize: Theme.callout
                color: Theme.secondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 440
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                Accessible.role: Accessible.StaticText
                Accessible.name: footer.words.replace(/\*\*/g, "")
            }
        }
    }
}

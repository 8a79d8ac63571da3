pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The menu-bar panel: status, one card per phone, USB phones, the latest
// error and the menu rows. Never taller than maximumHeight: then the cards
// scroll between the fixed header and menu rows.
Item {
    id: root
    required property AppModelBridge bridge
    property real maximumHeight: 1e9

    implicitWidth: 320

    // Return connects a phone while that is the panel's offer.
    Keys.onReturnPressed: (event) => connect.activate(event)
    Keys.onEnterPressed: (event) => connect.activate(event)
    readonly property real naturalHeight: 32 + content.implicitHeight
    implicitHeight: Math.min(naturalHeight, maximumHeight)

    // The cards' "Last sync 5 minutes ago" moves on while the panel is shown.
    RelativeTimesTicker {
        bridge: root.bridge
        running: root.visible && root.Window.visibility !== Window.Hidden
        onTick: root.bridge.deviceCards.refresh()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        // Header
        RowLayout {
            id: header
            spacing: 12
            Layout.fillWidth: true
            StatusBadge {
                objectName: "menuBadge"
                status: root.bridge.status
                symbol: root.bridge.badgeSymbol(root.bridge.status)
                colorRole: root.bridge.badgeColorRole(root.bridge.status)
                title: root.bridge.statusTitle
                size: 40
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: qsTr("Tavro")
                    font.pointSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Label {
                    objectName: "statusTitle"
                    text: root.bridge.statusTitle
                    font.pointSize: Theme.subheadline
                    color: Theme.secondary
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }

        // Phones: the offer to connect one while none is paired.
        AppButton {
            id: connect
            objectName: "connectButton"
            visible: !root.bridge.hasDevices
            text: qsTr("Connect Android Phone\u2026")
            prominent: true
            Layout.fillWidth: true
            onClicked: root.bridge.connectPhone()
        }

        // The phones' cards, scrolled when the panel is capped. Only the cards
        // in view (and a screen's worth around them) are made, so thousands of
        // paired phones cost no more than a few.
        ListView {
            id: scroller
            objectName: "cardsScroller"
            visible: count > 0
            model: root.bridge.deviceCards
            spacing: 10
            clip: interactive
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            ScrollBar.vertical: ScrollBar {
                policy: scroller.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            // A control reached with Tab is scrolled into view.
            RevealFocus { flickable: scroller }

            delegate: GlassCard {
                id: deviceCard
                objectName: "deviceCard"
                required property string deviceID
                required property string name
                required property string subtitle
                required property bool connected
                required property bool showDot
                required property bool busy
                required property var progress
                width: scroller.width

                DeviceRow {
                    width: parent.width
                    name: deviceCard.name
                    subtitle: deviceCard.subtitle
                    connected: deviceCard.connected
                    showDot: deviceCard.showDot
                }
                TransferProgress {
                    visible: deviceCard.busy
                    width: parent.width
                    progress: deviceCard.progress
                }
                SyncNowButton {
                    visible: !deviceCard.busy
                    width: parent.width
                    bridge: root.bridge
                    deviceID: deviceCard.deviceID
                    compact: true
                }
            }
        }

        // Phones attached by USB, paired or not
        Repeater {
            model: root.bridge.usbCards
            delegate: USBPhoneCard {
                objectName: "usbCard"
                bridge: root.bridge
            }
        }

        // The latest error
        RowLayout {
            objectName: "errorRow"
            visible: root.bridge.errorText !== ""
            spacing: 8
            Layout.fillWidth: true
            Symbol {
                name: "exclamationmark.triangle.fill"
                color: Theme.orange
                size: 16
                Layout.alignment: Qt.AlignTop
            }
            Label {
                objectName: "errorText"
                text: root.bridge.errorText
                font.pointSize: Theme.callout
                color: Theme.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            IconButton {
                objectName: "dismissError"
                visible: root.bridge.errorDismissable
                symbol: "xmark"
                help: qsTr("Dismiss")
                Layout.alignment: Qt.AlignTop
                onClicked: root.bridge.dismissError()
            }
        }

        // The menu rows
        ColumnLayout {
            id: menu
            spacing: 14
            Layout.fillWidth: true
            Rectangle {
                color: Theme.separator
                implicitHeight: 1
                Layout.fillWidth: true
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Layout.leftMargin: -8
                Layout.rightMargin: -8
                Repeater {
                    objectName: "menuRows"
                    model: root.bridge.menuRows
                    delegate: MenuButton {
                        id: menuRow
                        required property var model
                        objectName: "menuRow_" + model.key
                        text: model.title
                        symbol: model.symbol
                        enabled: model.enabled
                        Layout.fillWidth: true
                        onClicked: root.bridge.triggerMenuRow(menuRow.model.key)
                    }
                }
            }
        }
    }
}

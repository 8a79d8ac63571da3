pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The page of one paired phone: a form of its identity, totals and network
// figures, Sync Now, and removal after a confirmation.
ColumnLayout {
    id: root
    required property AppModelBridge bridge
    property string deviceID
    // The user removed the phone: the window goes back to the Overview.
    signal removed()

    spacing: 0

    DevicePresenter {
        id: device
        bridge: root.bridge
        deviceID: root.deviceID
        onRemoved: root.removed()
    }
    // Shown again: the name field takes the phone's name.
    onVisibleChanged: if (visible) device.appeared()
    RelativeTimesTicker {
        bridge: root.bridge
        running: root.visible
        onTick: device.refresh()
    }

    PageTitle {
        visible: device.exists
        text: device.title
    }

    ContentUnavailableView {
        objectName: "deviceRemoved"
        visible: !device.exists
        symbol: "smartphone"
        title: qsTr("Device Removed")
        Layout.fillWidth: true
        Layout.fillHeight: true
    }

    ScrollView {
        id: scroll
        objectName: "deviceScroll"
        visible: device.exists
        contentWidth: availableWidth
        ScrollBar.vertical: PageScrollBar {
            parent: scroll
            x: scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            x: 24
            width: Math.min(scroll.availableWidth - 48, 560)
            spacing: 20

            Item { implicitHeight: 4 }

            FormSection {
                LabeledRow {
                    label: qsTr("Name")
                    fillValue: true
                    TextField {
                        id: nameField
                        objectName: "deviceNameField"
                        text: device.name
                        placeholderText: device.title
                        selectByMouse: true
                        horizontalAlignment: TextInput.AlignRight
                        Layout.fillWidth: true
                        Layout.maximumWidth: 280
                        Layout.alignment: Qt.AlignRight
                        Accessible.name: qsTr("Name")
                        implicitHeight: 28
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 0
                        bottomPadding: 0
                        font.pointSize: Theme.body
                        color: Theme.text
                        selectionColor: Theme.selection
                        selectedTextColor: Theme.text
                        placeholderTextColor: Theme.secondary
                        background: Rectangle {
                            radius: 6
                            color: Theme.control
                            border.color: nameField.activeFocus ? Theme.focusRing : Theme.controlBorder
                            border.width: nameField.activeFocus ? 2 : 1
                        }
                        onTextEdited: device.name = text
                        onAccepted: device.submitName()
                    }
                }
                LabeledRow {
                    label: qsTr("Model")
                    FormValue { text: device.modelText }
                }
                LabeledRow {
                    label: qsTr("Status")
                    FormValue { objectName: "deviceStatus"; text: device.statusText }
                }
                LabeledRow {
                    label: qsTr("Last sync")
                    FormValue { objectName: "deviceLastSync"; text: device.lastSyncText }
                }
                LabeledRow {
                    label: qsTr("Paired")
                    FormValue { text: device.pairedText }
                }
            }

            FormSection {
                header: qsTr("Synced")
                LabeledRow {
                    label: qsTr("Photos")
                    FormValue { text: device.photosText }
                }
                LabeledRow {
                    label: qsTr("Videos")
                    FormValue { text: device.videosText }
                }
                LabeledRow {
                    label: qsTr("Transferred")
                    FormValue { text: device.transferredText }
                }
            }

            FormSection {
                header: qsTr("Network")
                LabeledRow {
                    label: qsTr("Average speed")
                    FormValue { text: device.averageSpeedText }
                }
                LabeledRow {
                    objectName: "networkLastSync"
                    visible: device.lastSyncSpeedText !== ""
                    label: qsTr("Last sync")
                    FormValue { text: device.lastSyncSpeedText }
                }
                LabeledRow {
                    label: qsTr("Last address")
                    FormValue { text: device.lastAddressText }
                }
                LabeledRow {
                    objectName: "networkRightNow"
                    visible: device.rightNowText !== ""
                    label: qsTr("Right now")
                    FormValue { text: device.rightNowText }
                }
            }

            FormSection {
                footer: device.syncFooter
                SyncNowButton {
                    bridge: root.bridge
                    deviceID: root.deviceID
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                }
            }

            FormSection {
                AbstractButton {
                    id: removeButton
                    objectName: "removeDevice"
                    text: qsTr("Remove Device\u2026")
                    hoverEnabled: true
                    Layout.fillWidth: true
                    implicitHeight: 36
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    contentItem: Text {
                        text: removeButton.text
                        font.pointSize: Theme.body
                        color: Theme.red
                        verticalAlignment: Text.AlignVCenter
                    }
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        color: removeButton.hovered ? Theme.hover : "transparent"
                        radius: 6
                        FocusRing {
                            shown: removeButton.visualFocus
                            cornerRadius: 6
                        }
                    }
                    onClicked: confirm.open()
                }
            }

            Item { implicitHeight: 8 }
        }
    }

    ConfirmationDialog {
        id: confirm
        objectName: "removeConfirmation"
        title: device.removeTitle
        message: qsTr("The phone will stop syncing until you pair it again. Photos already on this Mac are kept.")
        destructiveText: qsTr("Remove")
        onConfirmed: device.remove()
    }
}

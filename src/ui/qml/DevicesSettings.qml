pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The Devices tab: a section per paired phone with Sync Now and removal, or
// a hint while there is none.
SettingsPage {
    id: root
    required property AppModelBridge bridge

    DevicesSettingsModel {
        id: devices
        bridge: root.bridge
    }
    RelativeTimesTicker {
        bridge: root.bridge
        running: root.visible
        onTick: devices.refresh()
    }

    Label {
        objectName: "noDevices"
        visible: devices.count === 0
        text: devices.emptyText
        color: Theme.secondary
        font.pointSize: Theme.body
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Layout.topMargin: 40
    }

    PageList {
        id: sections
        objectName: "deviceSections"
        page: root
        model: devices
        spacing: 18
        Layout.fillWidth: true
        delegate: FormSection {
            id: section
            required property string deviceID
            required property string name
            required property string model
            required property string lastSync
            required property string synced
            objectName: "deviceSection"
            header: name
            width: sections.width

            LabeledRow {
                label: qsTr("Model")
                FormValue {
                    text: section.model
                }
            }
            LabeledRow {
                label: qsTr("Last sync")
                FormValue {
                    objectName: "lastSync"
                    text: section.lastSync
                }
            }
            LabeledRow {
                label: qsTr("Synced")
                FormValue {
                    objectName: "synced"
                    text: section.synced
                }
            }
            // Rows of their own, so the caption beside Sync Now reads as one line.
            SyncNowButton {
                bridge: root.bridge
                deviceID: section.deviceID
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
            }
            AppButton {
                objectName: "removeDevice"
                text: qsTr("Remove Device")
                destructive: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                // At once: the main window's device pane is the place that asks first.
                onClicked: devices.removeDevice(section.deviceID)
            }
        }
    }
}

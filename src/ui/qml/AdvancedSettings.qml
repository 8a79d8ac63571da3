import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Tavro

// The Advanced tab: how received files are verified, the size of the sync
// index, the log file, and resetting the index after the user confirms.
SettingsPage {
    id: root
    required property AppModelBridge bridge
    // The reset confirmation is open.
    property alias confirmingReset: presenter.confirmingReset

    AdvancedSettingsPresenter {
        id: presenter
        bridge: root.bridge
    }
    // The dialog opens once the page is in its window: it needs the window's overlay.
    readonly property bool showsResetDialog: presenter.confirmingReset && root.Window.window !== null
    onShowsResetDialogChanged: showsResetDialog ? resetDialog.open() : resetDialog.close()

    FormSection {
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Verify file hashes")
            Label {
                text: qsTr("Always (SHA-256)")
                color: Theme.secondary
                font.pointSize: Theme.body
            }
        }
        LabeledRow {
            label: qsTr("Files in sync index")
            Label {
                objectName: "indexCount"
                text: presenter.indexCountText
                color: Theme.secondary
                font.pointSize: Theme.body
            }
        }
    }

    FormSection {
        footer: qsTr("Resetting the index makes Tavro forget which files it already received. Phones may send them again, which can create duplicates in Photos.")
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            AppButton {
                objectName: "showLogs"
                text: qsTr("Show Logs in Finder")
                onClicked: presenter.showLogs()
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "resetIndex"
                text: qsTr("Reset Sync Index\u2026")
                destructive: true
                onClicked: presenter.askToReset()
            }
        }
    }

    Dialog {
        id: resetDialog
        objectName: "resetDialog"
        // Over the middle of the tab; the dimming covers the whole window.
        parent: root
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        modal: true
        title: qsTr("Reset the sync index?")
        width: 300
        padding: 20
        // Shown at once, without Basic's fade and zoom.
        enter: null
        exit: null
        // Escape or a click outside closes it: the same as "Cancel" (a page
        // leaving its window closes it too, and cancels nothing).
        onClosed: {
            if (root.Window.window)
                presenter.cancelReset()
        }
        header: null

        background: Rectangle {
            radius: 12
            color: Theme.window
            border.color: Theme.panelBorder
            border.width: 1
        }
        T.Overlay.modal: Rectangle { color: Theme.shadow }

        ColumnLayout {
            width: resetDialog.availableWidth
            spacing: 18
            Label {
                text: resetDialog.title
                font.pointSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                AppButton {
                    objectName: "cancelReset"
                    text: qsTr("Cancel")
                    Layout.fillWidth: true
                    onClicked: presenter.cancelReset()
                }
                AppButton {
                    objectName: "confirmReset"
                    text: qsTr("Reset")
                    destructive: true
                    Layout.fillWidth: true
                    onClicked: presenter.confirmReset()
                }
            }
        }
    }
}

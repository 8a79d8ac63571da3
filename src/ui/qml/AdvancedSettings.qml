import QtQuick
import QtQuick.Layouts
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
    // The question opens once the page is in its window: it needs the window's overlay.
    readonly property bool showsResetDialog: presenter.confirmingReset && root.Window.window !== null
    onShowsResetDialogChanged: showsResetDialog ? resetDialog.open() : resetDialog.close()

    FormSection {
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Verify file hashes")
            FormValue {
                text: qsTr("Always (SHA-256)")
            }
        }
        LabeledRow {
            label: qsTr("Files in sync index")
            FormValue {
                objectName: "indexCount"
                text: presenter.indexCountText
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

    ConfirmationDialog {
        id: resetDialog
        objectName: "resetDialog"
        title: qsTr("Reset the sync index?")
        destructiveText: qsTr("Reset")
        onConfirmed: presenter.confirmReset()
        onClosed: cancelAfterAnswer.start()
    }
    // "Reset" closes the question before it answers: a close cancels only once
    // that answer had its turn.
    Timer {
        id: cancelAfterAnswer
        interval: 0
        onTriggered: presenter.cancelReset()
    }
}

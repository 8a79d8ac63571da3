import QtQuick
import QtQuick.Layouts
import Tavro

// The General tab: start at login, the notification after a sync, the
// bandwidth limit offered to phones, the sync service and updates.
SettingsPage {
    id: root
    required property AppModelBridge bridge

    GeneralSettingsPresenter {
        id: presenter
        bridge: root.bridge
        updater: root.bridge.updater
    }

    FormSection {
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Launch at login")
            FormSwitch {
                objectName: "launchAtLogin"
                checked: presenter.launchAtLogin
                Accessible.name: qsTr("Launch at login")
                // Shows what is really registered once the change is tried.
                onToggled: presenter.launchAtLogin = checked
            }
        }
        LabeledRow {
            label: qsTr("Show a notification after each sync")
            FormSwitch {
                objectName: "notifications"
                checked: presenter.notificationsEnabled
                Accessible.name: qsTr("Show a notification after each sync")
                onToggled: presenter.notificationsEnabled = checked
            }
        }
        LabeledRow {
            objectName: "bandwidthRow"
            label: qsTr("Bandwidth limit")
            help: presenter.bandwidthHelp
            FormPicker {
                objectName: "bandwidthLimit"
                model: presenter.bandwidthChoices
                currentIndex: presenter.bandwidthIndex
                Accessible.name: qsTr("Bandwidth limit")
                Accessible.description: presenter.bandwidthHelp
                onActivated: index => presenter.bandwidthIndex = index
            }
        }
        LabeledRow {
            label: qsTr("Sync service")
            FormValue {
                objectName: "syncService"
                text: presenter.serviceText
                color: presenter.serviceRunning ? Theme.secondary : Theme.orange
            }
        }
    }

    FormSection {
        header: qsTr("Updates")
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Check for updates automatically")
            FormSwitch {
                objectName: "automaticUpdates"
                checked: presenter.automaticallyChecksForUpdates
                // Without a feed it could never act.
                enabled: presenter.automaticChecksPossible
                Accessible.name: qsTr("Check for updates automatically")
                onToggled: presenter.automaticallyChecksForUpdates = checked
            }
        }
        LabeledRow {
            label: presenter.versionText
            AppButton {
                objectName: "checkNow"
                text: qsTr("Check Now")
                small: true
                enabled: presenter.canCheck
                onClicked: {
                    // The updater's answers come up in front.
                    const window = root.Window.window
                    if (window) {
                        window.raise()
                        window.requestActivate()
                    }
                    presenter.checkNow()
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tavro

// The Import tab: where received files go, the Photos album, the destination
// folder and where screenshots go. Every change is stored at once.
SettingsPage {
    id: root
    required property AppModelBridge bridge

    ImportSettingsPresenter {
        id: presenter
        bridge: root.bridge
    }

    FormSection {
        header: qsTr("After receiving files")
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Destination")
            ColumnLayout {
                spacing: 4
                Repeater {
                    model: presenter.destinationTitles
                    FormRadio {
                        required property string modelData
                        required property int index
                        objectName: "destination"
                        text: modelData
                        checked: index === presenter.destinationIndex
                        onClicked: presenter.destinationIndex = index
                    }
                }
            }
        }
    }

    FormSection {
        objectName: "photosSection"
        header: qsTr("Apple Photos")
        visible: presenter.showsPhotosSection
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Album")
            FormPicker {
                objectName: "albumMode"
                model: presenter.albumModeTitles
                currentIndex: presenter.albumModeIndex
                Accessible.name: qsTr("Album")
                onActivated: index => presenter.albumModeIndex = index
            }
        }
        LabeledRow {
            objectName: "albumNameRow"
            visible: presenter.showsAlbumName
            label: qsTr("Album name")
            TextField {
                id: albumName
                objectName: "albumName"
                text: presenter.albumName
                implicitWidth: 200
                implicitHeight: 26
                leftPadding: 8
                rightPadding: 8
                font.pointSize: Theme.body
                color: Theme.text
                selectionColor: Theme.accent
                selectedTextColor: Theme.textOnAccent
                Accessible.name: qsTr("Album name")
                // Every keystroke is stored; an empty name too.
                onTextEdited: presenter.albumName = text
                background: Rectangle {
                    radius: 6
                    color: Theme.control
                    border.color: Theme.controlBorder
                    border.width: 1
                    FocusRing {
                        shown: albumName.activeFocus
                        cornerRadius: 6
                    }
                }
            }
        }
    }

    FormSection {
        header: qsTr("Folder")
        Layout.fillWidth: true

        LabeledRow {
            label: qsTr("Location")
            RowLayout {
                spacing: 8
                Label {
                    objectName: "location"
                    text: presenter.folderDisplay
                    textFormat: Text.PlainText
                    color: Theme.secondary
                    font.pointSize: Theme.body
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                    Layout.maximumWidth: 220
                    Accessible.role: Accessible.StaticText
                    Accessible.name: presenter.folderPath
                }
                AppButton {
                    objectName: "chooseFolder"
                    text: qsTr("Choose\u2026")
                    small: true
                    onClicked: chooser.open(qsTr("Choose a Folder"), presenter.folderUrl, root.Window.window)
                }
            }
        }
        LabeledRow {
            label: qsTr("Screenshots")
            FormPicker {
                objectName: "screenshots"
                model: presenter.screenshotTitles
                currentIndex: presenter.screenshotsIndex
                Accessible.name: qsTr("Screenshots")
                onActivated: index => presenter.screenshotsIndex = index
            }
        }
    }

    // The desktop's own chooser where it has one, else ours. Cancelling
    // either leaves the location as it was.
    FolderChooser {
        id: chooser
        onChosen: folder => presenter.chooseFolder(folder)
        onOwnChooserNeeded: start => ownChooser.openAt(start)
    }
    FolderChooserDialog {
        id: ownChooser
        objectName: "folderChooser"
        title: qsTr("Choose a Folder")
        onChosen: folder => presenter.chooseFolder(folder)
    }
}

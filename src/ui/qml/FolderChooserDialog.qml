pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro

// The app's own folder chooser, for desktops without one of their own: the
// folder the user is in, and the folders inside it, which a click (or Return)
// goes into. "Choose" takes the folder the user is in, empty or not; "Cancel"
// and Escape change nothing.
Popup {
    id: root
    property string title
    signal chosen(url folder)

    // Opens at folder, or its nearest existing parent.
    function openAt(folder: url) {
        browser.open(folder)
        open()
        list.currentIndex = -1
        list.forceActiveFocus()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 32 : 460)
    height: Math.min(400, parent ? parent.height - 32 : 400)
    modal: true
    dim: true
    focus: true
    padding: 16
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Theme.dim }

    background: Rectangle {
        radius: 12
        color: Theme.sheet
        border.color: Theme.cardBorder
        border.width: 1
    }

    FolderBrowser { id: browser }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        // Return chooses wherever the focus is, unless a row or button took it.
        Keys.onReturnPressed: chooseButton.clicked()
        Keys.onEnterPressed: chooseButton.clicked()

        Label {
            text: root.title
            font.pointSize: Theme.headline
            font.weight: Font.Bold
            color: Theme.text
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // Where the user is: what "Choose" takes.
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            IconButton {
                objectName: "folderUp"
                symbol: "chevron.right"
                symbolSize: 13
                rotation: 180
                help: qsTr("Enclosing Folder")
                enabled: browser.canGoUp
                opacity: enabled ? 1 : 0.35
                activeFocusOnTab: true
                onClicked: browser.goUp()
            }
            Symbol {
                name: "folder"
                color: Theme.accent
                size: 20
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    objectName: "currentFolderName"
                    text: browser.folderName
                    textFormat: Text.PlainText
                    font.pointSize: Theme.body
                    font.weight: Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: qsTr("In %1").arg(browser.folder)
                }
                Label {
                    text: browser.folderDisplay
                    textFormat: Text.PlainText
                    font.pointSize: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
            }
        }

        // The folders inside: rows to go into, never the choice themselves.
        Rectangle {
            radius: 8
            color: Theme.card
            border.color: Theme.cardBorder
            border.width: 1
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "subfolders"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: browser.subfolders
                keyNavigationEnabled: true
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Folders in %1").arg(browser.folderName)
                Keys.onReturnPressed: event => event.accepted = list.currentItem !== null && list.currentItem.enter()
                Keys.onEnterPressed: event => event.accepted = list.currentItem !== null && list.currentItem.enter()
                Keys.onLeftPressed: browser.goUp()
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                // A row is a place to go, not a control of its own: the list
                // is the one stop of Tab, and the arrows move in it.
                delegate: Item {
                    id: row
                    required property string path
                    required property string name
                    required property int index
                    objectName: "subfolder"
                    width: ListView.view.width
                    height: 30
                    Accessible.role: Accessible.ListItem
                    Accessible.name: name
                    Accessible.onPressAction: enter()

                    function enter(): bool {
                        browser.enter(path)
                        list.currentIndex = -1
                        return true
                    }

                    HoverHandler { id: hover }
                    TapHandler { onTapped: row.enter() }

                    Rectangle {
                        anchors.fill: parent
                        radius: 5
                        color: hover.hovered || (list.activeFocus && list.currentIndex === row.index)
                               ? Theme.hover : "transparent"
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        Symbol {
                            name: "folder"
                            color: Theme.secondary
                            size: 15
                        }
                        Text {
                            text: row.name
                            textFormat: Text.PlainText
                            font.pointSize: Theme.body
                            color: Theme.text
                            elide: Text.ElideMiddle
                            Layout.fillWidth: true
                            Accessible.ignored: true
                        }
                        Symbol {
                            name: "chevron.right"
                            color: Theme.tertiary
                            size: 11
                        }
                    }
                }
            }

            Label {
                objectName: "noSubfolders"
                anchors.centerIn: parent
                visible: list.count === 0
                text: qsTr("No folders inside")
                font.pointSize: Theme.callout
                color: Theme.secondary
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "folderCancel"
                text: qsTr("Cancel")
                onClicked: root.close()
            }
            AppButton {
                id: chooseButton
                objectName: "folderChoose"
                text: qsTr("Choose")
                prominent: true
                onClicked: {
                    root.close()
                    root.chosen(browser.chosenUrl())
                }
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The main window's sidebar: the fixed pages, the "Devices" section with one
// row per paired phone and "Add Phone…". The arrow keys move the selection.
Rectangle {
    id: root
    required property MainWindowPresenter presenter

    color: Theme.sidebar

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.fill: parent
        anchors.topMargin: 10
        leftMargin: 10
        rightMargin: 10
        model: root.presenter.sidebar
        focus: true
        clip: true
        keyNavigationEnabled: false
        activeFocusOnTab: true
        // The ring shows while the keyboard moves the selection, not after a click.
        property bool focusVisible: false
        onActiveFocusChanged: if (!activeFocus) focusVisible = false
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: root.presenter.selectedRow
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Sidebar")
        // A phone paired later is read before "Add Phone…", as it is shown.
        ReadingOrder { target: list.contentItem }
        Keys.onUpPressed: {
            focusVisible = true
            root.presenter.moveSelection(-1)
        }
        Keys.onDownPressed: {
            focusVisible = true
            root.presenter.moveSelection(1)
        }

        delegate: Column {
            id: entry
            required property int index
            required property string key
            required property string title
            required property string symbol
            required property string section
            required property bool firstOfSection
            required property bool selectable
            required property bool badge

            width: list.width - list.leftMargin - list.rightMargin

            Text {
                objectName: "sidebarSection"
                visible: entry.firstOfSection
                width: parent.width
                topPadding: 18
                bottomPadding: 4
                leftPadding: 10
                text: entry.section
                font.pointSize: Theme.caption
                font.weight: Font.DemiBold
                color: Theme.secondary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Item {
                id: row
                objectName: "sidebarRow_" + entry.key
                readonly property int index: entry.index
                readonly property string title: entry.title
                readonly property string symbol: entry.symbol
                readonly property bool selectable: entry.selectable
                readonly property bool badge: entry.badge
                readonly property bool selected: index === root.presenter.selectedRow

                width: parent.width
                height: 30
                Accessible.role: Accessible.ListItem
                Accessible.name: row.badge ? row.title + ", " + qsTr("Connected") : row.title
                Accessible.selected: row.selected
                Accessible.selectable: true
                Accessible.ignored: !row.selectable

                HoverHandler { id: hover }
                TapHandler {
                    enabled: row.selectable
                    onTapped: {
                        list.forceActiveFocus()
                        root.presenter.activate(row.index)
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 6
                    color: row.selected ? Theme.selection : hover.hovered && row.selectable ? Theme.hover : "transparent"
                    FocusRing {
                        shown: row.selected && list.activeFocus && list.focusVisible
                        cornerRadius: 6
                    }
                }
                RowLayout {
                    visible: row.selectable
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8
                    Item {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        Symbol {
                            anchors.centerIn: parent
                            name: row.symbol
                            size: 16
                            color: Theme.accent
                        }
                    }
                    NameLabel {
                        text: row.title
                        font.pointSize: Theme.body
                        color: Theme.text
                        Layout.fillWidth: true
                        Accessible.ignored: true
                    }
                    // The "●" of a connected phone, drawn as a dot (the row's name says it).
                    Rectangle {
                        objectName: "sidebarBadge"
                        visible: row.badge
                        implicitWidth: 8
                        implicitHeight: 8
                        radius: 4
                        color: Theme.green
                    }
                }
                // "Add Phone…": a button in the list, not a destination.
                AbstractButton {
                    id: addPhone
                    objectName: row.selectable ? "" : "addPhone"
                    visible: !row.selectable
                    anchors.fill: parent
                    text: row.title
                    hoverEnabled: true
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: root.presenter.activate(row.index)
                    // Left, it forgets the focus, so Tab lands on the list itself next time.
                    onActiveFocusChanged: if (!activeFocus) focus = false
                    background: Rectangle {
                        radius: 6
                        color: addPhone.hovered ? Theme.hover : "transparent"
                        FocusRing {
                            shown: addPhone.visualFocus
                            cornerRadius: 6
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Item {
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            Symbol {
                                anchors.centerIn: parent
                                name: row.symbol
                                size: 14
                                color: Theme.secondary
                            }
                        }
                        Text {
                            text: addPhone.text
                            font.pointSize: Theme.body
                            color: Theme.secondary
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    leftPadding: 8
                    rightPadding: 8
                }
            }
        }
    }
}

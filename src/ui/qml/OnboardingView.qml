pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tavro

// The first-launch window: welcome, install the phone app, pair, choose where
// photos go, ready. Its window takes the view's size and keeps it.
Item {
    id: root
    required property AppModelBridge bridge
    // The steps; a caller may hand one of its own (the screenshots do).
    property OnboardingPresenter presenter: ownPresenter

    implicitWidth: 560
    implicitHeight: 520

    OnboardingPresenter {
        id: ownPresenter
        bridge: root.bridge
    }
    Connections {
        target: root.presenter
        function onStepChanged() { pages.show(root.presenter.step, true) }
    }

    // Resizability follows the content size.
    Binding { target: root.Window.window; property: "minimumWidth"; value: root.implicitWidth }
    Binding { target: root.Window.window; property: "maximumWidth"; value: root.implicitWidth }
    Binding { target: root.Window.window; property: "minimumHeight"; value: root.implicitHeight }
    Binding { target: root.Window.window; property: "maximumHeight"; value: root.implicitHeight }

    // Return presses "Continue" and "Done", wherever the focus is; never "Skip",
    // and "Back" has no key.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: root.presenter.pressReturn()
    }

    component PageTitle: Label {
        font.pointSize: Theme.largeTitle
        font.bold: true
        color: Theme.text
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }
    component PageText: Label {
        property real maximumWidth: 400
        font.pointSize: Theme.title3
        color: Theme.secondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Layout.maximumWidth: maximumWidth
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: pages
            objectName: "onboardingPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            // The page shown or coming in.
            property int current: 0
            readonly property list<OnboardingPage> all: [welcomePage, installPage, connectPage, destinationPage, readyPage]
            readonly property bool moving: welcomePage.moving || installPage.moving || connectPage.moving
                                           || destinationPage.moving || readyPage.moving

            function show(step: int, animated: bool) {
                const index = Math.min(step, 4)
                if (index === current)
                    return
                all[current].leave(animated)
                current = index
                all[index].enter(animated)
            }
            Component.onCompleted: {
                current = Math.min(root.presenter.step, 4)
                all[current].enter(false)
            }

            OnboardingPage {
                id: welcomePage
                objectName: "welcomePage"
                width: pages.width
                height: pages.height
                spacing: 20
                topPadding: 32

                Rectangle {
                    objectName: "welcomeSymbols"
                    implicitWidth: symbols.implicitWidth + 2 * 28
                    implicitHeight: symbols.implicitHeight + 2 * 28
                    radius: 32
                    color: Theme.card
                    border.color: Theme.cardBorder
                    Layout.alignment: Qt.AlignHCenter
                    Row {
                        id: symbols
                        anchors.centerIn: parent
                        spacing: 18
                        Symbol {
                            name: "smartphone"
                            size: 54
                            color: Theme.accent
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Symbol {
                            name: "arrow.right"
                            size: 28
                            color: Theme.secondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Symbol {
                            name: "photo.on.rectangle.angled"
                            size: 54
                            color: Theme.accent
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                PageTitle {
                    objectName: "welcomeTitle"
                    text: qsTr("Your Android.\nNow part of your Mac.")
                }
                PageText {
                    objectName: "welcomeText"
                    text: qsTr("Automatically sync photos and videos from Android directly to your Mac.")
                }
            }

            OnboardingPage {
                id: installPage
                objectName: "installPage"
                width: pages.width
                height: pages.height
                spacing: 20
                topPadding: 32

                Symbol {
                    name: "arrow.down.app"
                    size: 64
                    color: Theme.accent
                    Layout.alignment: Qt.AlignHCenter
                }
                PageTitle {
                    objectName: "installTitle"
                    text: qsTr("Install the Android App")
                }
                PageText {
                    objectName: "installText"
                    maximumWidth: 420
                    textFormat: Text.MarkdownText
                    text: qsTr("Install **Tavro** on your Android phone, then open it. It only needs access to your photos and videos.")
                    // Read without the emphasis marks.
                    Accessible.name: text.replace(/\*\*/g, "")
                }
            }

            OnboardingPage {
                id: connectPage
                objectName: "connectPage"
                width: pages.width
                height: pages.height
                spacing: 16
                topPadding: 24

                PageTitle {
                    objectName: "connectTitle"
                    text: qsTr("Connect your phone")
                }
                PairingPanel {
                    objectName: "onboardingPairingPanel"
                    bridge: root.bridge
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 440
                    onPaired: (device) => root.presenter.panelPaired(device)
                }
            }

            OnboardingPage {
                id: destinationPage
                objectName: "destinationPage"
                width: pages.width
                height: pages.height
                spacing: 22
                topPadding: 24

                RowLayout {
                    objectName: "connectedLabel"
                    visible: root.presenter.connectedText !== ""
                    spacing: 6
                    Layout.alignment: Qt.AlignHCenter
                    Symbol {
                        name: "checkmark.circle.fill"
                        size: 16
                        color: Theme.green
                    }
                    Label {
                        objectName: "connectedText"
                        text: root.presenter.connectedText
                        font.pointSize: Theme.headline
                        font.weight: Font.DemiBold
                        color: Theme.green
                    }
                }
                PageTitle {
                    objectName: "destinationTitle"
                    text: qsTr("Choose where photos go")
                }
                ColumnLayout {
                    objectName: "destinationRows"
                    spacing: 10
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 380
                    Layout.fillWidth: false
                    Repeater {
                        model: root.presenter.destinationOptions
                        AbstractButton {
                            id: row
                            required property var modelData
                            readonly property bool selected: root.presenter.destination === modelData.value

                            objectName: "destinationRow"
                            padding: 14
                            hoverEnabled: true
                            Layout.fillWidth: true
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: modelData.title
                            Accessible.description: modelData.detail
                            Accessible.checkable: true
                            Accessible.checked: selected
                            onClicked: root.presenter.destination = modelData.value

                            contentItem: RowLayout {
                                spacing: 8
                                Symbol {
                                    objectName: "radio"
                                    name: row.selected ? "largecircle.fill.circle" : "circle"
                                    color: row.selected ? Theme.accent : Theme.secondary
                                    size: 18
                                }
                                ColumnLayout {
                                    spacing: 2
                                    Layout.fillWidth: true
                                    Text {
                                        text: row.modelData.title
                                        font.pointSize: Theme.headline
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    Text {
                                        text: row.modelData.detail
                                        font.pointSize: Theme.callout
                                        color: Theme.secondary
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                            background: Rectangle {
                                radius: 14
                                color: Theme.card
                                border.color: Theme.cardBorder
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 14
                                    color: Theme.hover
                                    visible: row.hovered || row.down
                                }
                                FocusRing {
                                    shown: row.visualFocus
                                    cornerRadius: 14
                                }
                            }
                        }
                    }
                }
            }

            OnboardingPage {
                id: readyPage
                objectName: "readyPage"
                width: pages.width
                height: pages.height
                spacing: 20
                topPadding: 48
                // The check mark bounces as the page arrives.
                onEntered: (animated) => { if (animated) bounce.restart() }

                Symbol {
                    id: check
                    objectName: "readyCheck"
                    name: "checkmark.circle.fill"
                    size: 72
                    color: Theme.green
                    Layout.alignment: Qt.AlignHCenter

                    SequentialAnimation {
                        id: bounce
                        objectName: "readyBounce"
                        NumberAnimation { target: check; property: "scale"; to: 1.16; duration: 170; easing.type: Easing.OutQuad }
                        NumberAnimation { target: check; property: "scale"; to: 0.95; duration: 150; easing.type: Easing.InOutQuad }
                        NumberAnimation { target: check; property: "scale"; to: 1; duration: 180; easing.type: Easing.OutQuad }
                    }
                }
                PageTitle {
                    objectName: "readyTitle"
                    text: qsTr("You're ready.")
                }
                PageText {
                    objectName: "readyText"
                    text: root.bridge.trayShown ? qsTr("Your photos will now sync automatically. Tavro lives in the menu bar.") : qsTr("Your photos will now sync automatically. Tavro keeps running when you close its windows; open it again from your applications.")
                }
            }
        }

        // The navigation bar.
        RowLayout {
            objectName: "navigationBar"
            Layout.fillWidth: true
            Layout.margins: 24

            AppButton {
                objectName: "backButton"
                text: qsTr("Back")
                visible: root.presenter.showsBack
                onClicked: root.presenter.goBack()
            }
            Item { Layout.fillWidth: true }
            PageDots {
                objectName: "pageDots"
                count: root.presenter.pageCount
                current: Math.min(root.presenter.step, 4)
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "trailingButton"
                text: root.presenter.trailingTitle
                prominent: root.presenter.trailingIsDefault
                onClicked: root.presenter.triggerTrailing()
            }
        }
    }
}

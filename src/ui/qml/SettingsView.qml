pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavro

// The settings window: a tab bar of the four tabs, each tab's form below it.
// It keeps its own selection and starts on General.
Item {
    id: root
    required property AppModelBridge bridge
    // Which tab shows; tests and the screenshots pick one.
    property alias currentTab: tabs.currentIndex
    // The reset confirmation of the Advanced tab is open.
    property alias confirmingReset: advanced.confirmingReset

    implicitWidth: 520
    implicitHeight: 420

    component SettingsTab: TabButton {
        id: tab
        required property string symbol
        objectName: "settingsTab"
        width: 84
        height: 52
        hoverEnabled: true
        font.pointSize: Theme.caption
        Accessible.name: text

        contentItem: ColumnLayout {
            spacing: 3
            Symbol {
                name: tab.symbol
                color: tab.checked ? Theme.accent : Theme.secondary
                size: 20
                Layout.alignment: Qt.AlignHCenter
                Accessible.ignored: true
            }
            Text {
                text: tab.text
                font: tab.font
                color: Theme.text
                Layout.alignment: Qt.AlignHCenter
                Accessible.ignored: true
            }
        }
        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: 7
                color: Theme.hover
                opacity: tab.checked ? 1 : tab.hovered ? 0.5 : 0
            }
            FocusRing {
                shown: tab.visualFocus
                cornerRadius: 7
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "settingsTabs"
            spacing: 4
            topPadding: 8
            bottomPadding: 8
            Layout.alignment: Qt.AlignHCenter
            background: null

            SettingsTab { text: qsTr("General"); symbol: "gearshape" }
            SettingsTab { text: qsTr("Import"); symbol: "photo.on.rectangle" }
            SettingsTab { text: qsTr("Devices"); symbol: "smartphone" }
            SettingsTab { text: qsTr("Advanced"); symbol: "wrench.and.screwdriver" }
        }
        Rectangle {
            color: Theme.separator
            implicitHeight: 1
            Layout.fillWidth: true
        }
        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            GeneralSettings { bridge: root.bridge }
            ImportSettingsView { bridge: root.bridge }
            DevicesSettings { bridge: root.bridge }
            AdvancedSettings {
                id: advanced
                bridge: root.bridge
            }
        }
    }
}

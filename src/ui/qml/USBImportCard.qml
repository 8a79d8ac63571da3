import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One phone attached by USB: its camera roll, an import and its progress.
ColumnLayout {
    id: root
    property string title
    property string subtitle
    // "progress", "import" or "none"
    property string action: "none"
    property real value: 0
    property real total: 1
    property string current
    property string speedText
    property string importTitle
    property string message
    signal importPressed()
    signal stopPressed()

    spacing: 10

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Item {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Symbol {
                anchors.centerIn: parent
                name: "cable.connector"
                size: 22
                color: Theme.accent
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            NameLabel {
                text: root.title
                font.pointSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
                Layout.fillWidth: true
            }
            Label {
                objectName: "usbSubtitle"
                text: root.subtitle
                font.pointSize: Theme.subheadline
                color: Theme.secondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        visible: root.action === "progress"
        spacing: 6
        Layout.fillWidth: true
        ThinProgressBar {
            value: root.value
            total: root.total
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            NameLabel {
                text: root.current
                font.pointSize: Theme.caption
                color: Theme.secondary
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            Label {
                visible: text !== ""
                text: root.speedText
                font.pointSize: Theme.caption
                color: Theme.secondary
            }
        }
        AppButton {
            objectName: "usbStop"
            text: qsTr("Stop")
            small: true
            onClicked: root.stopPressed()
        }
    }

    AppButton {
        visible: root.action === "import"
        text: root.importTitle
        symbol: "arrow.down.circle"
        prominent: true
        small: true
        onClicked: root.importPressed()
    }

    Label {
        visible: text !== ""
        text: root.message
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}

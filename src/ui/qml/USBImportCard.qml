import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One phone attached by USB: its camera roll, an import and its progress.
ColumnLayout {
    id: root
    property var card: ({})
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
            Label {
                text: root.card.title || ""
                font.pointSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                objectName: "usbSubtitle"
                text: root.card.subtitle || ""
                font.pointSize: Theme.subheadline
                color: Theme.secondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        visible: root.card.action === "progress"
        spacing: 6
        Layout.fillWidth: true
        ThinProgressBar {
            value: root.card.value || 0
            total: root.card.total || 1
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: root.card.current || ""
                font.pointSize: Theme.caption
                color: Theme.secondary
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
            Label {
                visible: text !== ""
                text: root.card.speedText || ""
                font.pointSize: Theme.caption
                color: Theme.secondary
            }
        }
        AppButton {
            text: qsTr("Stop")
            small: true
            onClicked: root.stopPressed()
        }
    }

    AppButton {
        visible: root.card.action === "import"
        text: root.card.importTitle || ""
        symbol: "arrow.down.circle"
        prominent: true
        small: true
        onClicked: root.importPressed()
    }

    Label {
        visible: text !== ""
        text: root.card.message || ""
        font.pointSize: Theme.caption
        color: Theme.secondary
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}

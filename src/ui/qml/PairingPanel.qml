import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tavro

// The QR code a phone scans to pair; keeps the offer alive while shown.
ColumnLayout {
    id: root
    required property AppModelBridge bridge
    signal paired(var device)

    spacing: 18

    PairingPanelPresenter {
        bridge: root.bridge
        shown: root.visible && root.Window.window !== null && root.Window.window.visible
        onPaired: (device) => root.paired(device)
    }

    QRCodeView {
        source: root.bridge.pairingQRSource
        Layout.alignment: Qt.AlignHCenter
    }
    ColumnLayout {
        spacing: 6
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        Label {
            text: qsTr("Open Tavro on your Android phone and scan this code.")
            font.pointSize: Theme.body
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Label {
            text: qsTr("Both devices need to be on the same Wi-Fi network.")
            font.pointSize: Theme.callout
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
    RowLayout {
        objectName: "pairingServerError"
        visible: root.bridge.serverError !== ""
        spacing: 6
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width
        Symbol {
            name: "exclamationmark.triangle"
            color: Theme.orange
            size: 15
            Layout.alignment: Qt.AlignTop
        }
        Label {
            text: root.bridge.serverError
            font.pointSize: Theme.body
            color: Theme.orange
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro

// The sheet through which a further phone is paired: the pairing panel over
// the dimmed window, closed by "Cancel" (or Escape) or by the phone pairing.
Popup {
    id: root
    required property AppModelBridge bridge

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    focus: true
    padding: 32
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Theme.dim }

    background: Rectangle {
        radius: 14
        color: Theme.sheet
        border.color: Theme.cardBorder
        border.width: 1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20
        Label {
            objectName: "pairingSheetTitle"
            text: qsTr("Connect your Android")
            font.pointSize: Theme.title2
            font.weight: Font.Bold
            color: Theme.text
            Layout.alignment: Qt.AlignHCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        PairingPanel {
            bridge: root.bridge
            Layout.preferredWidth: 360
            Layout.alignment: Qt.AlignHCenter
            onPaired: root.close()
        }
        AppButton {
            objectName: "pairingCancel"
            text: qsTr("Cancel")
            Layout.alignment: Qt.AlignHCenter
            onClicked: root.close()
        }
    }
}

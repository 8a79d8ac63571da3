import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tavro

// A modal question over the window with one destructive answer and "Cancel"
// (also Escape).
Popup {
    id: root
    property string title
    property string message
    property string destructiveText
    signal confirmed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 48 : 360)
    modal: true
    dim: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape

    T.Overlay.modal: Rectangle { color: Theme.dim }

    background: Rectangle {
        radius: 12
        color: Theme.sheet
        border.color: Theme.cardBorder
        border.width: 1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            objectName: "confirmationTitle"
            text: root.title
            font.pointSize: Theme.headline
            font.weight: Font.Bold
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            // A question may stand alone.
            visible: root.message !== ""
            text: root.message
            font.pointSize: Theme.callout
            color: Theme.secondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 6
            AppButton {
                objectName: "confirmationCancel"
                text: qsTr("Cancel")
                Layout.fillWidth: true
                onClicked: root.close()
            }
            AppButton {
                objectName: "confirmationDestructive"
                id: destructiveButton
                text: root.destructiveText
                prominent: true
                Layout.fillWidth: true
                background: Rectangle {
                    radius: 7
                    color: destructiveButton.down ? Qt.darker(Theme.destructiveFill, 1.15) : Theme.destructiveFill
                    border.color: Qt.darker(Theme.destructiveFill, 1.1)
                    border.width: 1
                    FocusRing {
                        shown: destructiveButton.visualFocus
                        cornerRadius: 7
                    }
                }
                onClicked: {
                    root.close()
                    root.confirmed()
                }
            }
        }
    }
}

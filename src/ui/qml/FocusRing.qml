import QtQuick

// The ring around a control that has the keyboard focus, drawn just outside
// the control's background. Put it inside the background: FocusRing { shown: control.visualFocus }.
Rectangle {
    property bool shown: false
    property real cornerRadius: 6

    objectName: "focusRing"
    visible: shown
    anchors.fill: parent
    anchors.margins: -2
    radius: cornerRadius + 2
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
